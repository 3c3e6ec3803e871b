#pragma once

// A point in time as seconds since 2001-01-01 00:00:00 UTC, the reference the
// stored forms (JSON numbers, property-list dates) use.

#include <chrono>
#include <compare>

namespace WexBase {

struct Date {
    // Seconds between 1970-01-01 and 2001-01-01.
    static constexpr double kReferenceFromUnix = 978307200.0;

    double secondsSinceReferenceDate = 0;

    static Date now();
    static Date fromUnixTime(double seconds) { return Date{seconds - kReferenceFromUnix}; }
    static Date fromSystemClock(std::chrono::system_clock::time_point time);

    double unixTime() const { return secondsSinceReferenceDate + kReferenceFromUnix; }
    std::chrono::system_clock::time_point systemClockTime() const;
    Date addingTimeInterval(double seconds) const { return Date{secondsSinceReferenceDate + seconds}; }
    // Seconds from other to this (positive when this is later).
    double timeIntervalSince(const Date& other) const {
        return secondsSinceReferenceDate - other.secondsSinceReferenceDate;
    }

    friend auto operator<=>(const Date&, const Date&) = default;
    friend bool operator==(const Date&, const Date&) = default;
};

} // namespace WexBase

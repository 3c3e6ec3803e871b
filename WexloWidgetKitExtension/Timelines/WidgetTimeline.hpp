#pragma once

// A widget's timeline: its entries and when the host asks for the next one
// (after the last entry's date, at a given date, or only when told to).

#include "WexBase/Date.hpp"

#include <vector>

namespace WexloWidgetKitExtension {

struct TimelineReloadPolicy {
    enum class Kind { atEnd, after, never };

    Kind kind = Kind::atEnd;
    WexBase::Date date{}; // only for after

    static TimelineReloadPolicy atEnd() { return {Kind::atEnd, {}}; }
    static TimelineReloadPolicy after(WexBase::Date date) { return {Kind::after, date}; }
    static TimelineReloadPolicy never() { return {Kind::never, {}}; }

    friend bool operator==(const TimelineReloadPolicy&, const TimelineReloadPolicy&) = default;
};

template <class Entry>
struct Timeline {
    std::vector<Entry> entries;
    TimelineReloadPolicy policy;
};

} // namespace WexloWidgetKitExtension

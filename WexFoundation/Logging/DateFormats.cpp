#include "WexFoundation/Logging/DateFormats.hpp"

#include "WexBase/UnfairLock.hpp"

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/unistr.h>

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <memory>

namespace WexFoundation {

namespace {

// One ICU formatter, built once and used under its own lock (ICU date
// formatters are not safe to share between threads).
class Formatter {
public:
    explicit Formatter(std::unique_ptr<icu::DateFormat> format) : format_(std::move(format)) {}

    bool valid() const { return format_ != nullptr; }

    std::string format(const Date& date) {
        icu::UnicodeString text;
        {
            WexBase::UnfairLockGuard guard(lock_);
            format_->format(date.unixTime() * 1000.0, text);
        }
        std::string result;
        return text.toUTF8String(result);
    }

private:
    WexBase::UnfairLock lock_;
    std::unique_ptr<icu::DateFormat> format_ WEX_PT_GUARDED_BY(lock_);
};

std::unique_ptr<icu::DateFormat> localeFormat(bool withMilliseconds) {
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kMedium));
    if (!format || !withMilliseconds) return format;
    // ICU's own class ids instead of dynamic_cast: the library's type
    // information is not the one a sanitized program sees (UBSan's vptr check).
    if (format->getDynamicClassID() != icu::SimpleDateFormat::getStaticClassID()) return format;
    auto* simple = static_cast<icu::SimpleDateFormat*>(format.get());
    icu::UnicodeString pattern;
    simple->toPattern(pattern);
    const auto seconds = pattern.indexOf(u"ss");
    if (seconds >= 0) {
        pattern.insert(seconds + 2, u".SSS");
        simple->applyPattern(pattern);
    }
    return format;
}

// The United States English form, for a machine whose ICU data cannot build a formatter.
std::string fallbackFormat(const Date& date, bool withMilliseconds) {
    const double unix = date.unixTime();
    const std::time_t seconds = static_cast<std::time_t>(unix);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    const int hour = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    int length = std::snprintf(text, sizeof text, "%d/%d/%02d, %d:%02d:%02d", local.tm_mon + 1, local.tm_mday,
                               local.tm_year % 100, hour, local.tm_min, local.tm_sec);
    if (withMilliseconds) {
        const int millis = static_cast<int>((unix - static_cast<double>(seconds)) * 1000.0);
        length += std::snprintf(text + length, sizeof text - length, ".%03d", millis);
    }
    std::snprintf(text + length, sizeof text - length, " %s", local.tm_hour < 12 ? "AM" : "PM");
    return text;
}

// strftime() of the date in local time, for machines whose ICU data cannot build a formatter.
std::string localTimeText(const Date& date, const char* format) {
    const std::time_t seconds = static_cast<std::time_t>(date.unixTime());
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return text;
}

} // namespace

std::string formattedForLog(const Date& date, bool includingMilliseconds) {
    static auto* plain = new Formatter(localeFormat(false));
    static auto* withMilliseconds = new Formatter(localeFormat(true));
    Formatter& formatter = includingMilliseconds ? *withMilliseconds : *plain;
    if (!formatter.valid()) return fallbackFormat(date, includingMilliseconds);
    return formatter.format(date);
}

std::string formattedForFilename(const Date& date) {
    static auto* formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(u"dd-MM-yyyy_HH;mm"),
                                                              icu::Locale("en", "US"), status);
        return new Formatter(U_SUCCESS(status) ? std::move(format) : nullptr);
    }();
    if (formatter->valid()) return formatter->format(date);
    return localTimeText(date, "%d-%m-%Y_%H;%M");
}

std::string formattedTimeForLog(const Date& date) {
    static auto* formatter = new Formatter(
        std::unique_ptr<icu::DateFormat>(icu::DateFormat::createTimeInstance(icu::DateFormat::kLong)));
    if (formatter->valid()) return formatter->format(date);
    return localTimeText(date, "%H:%M:%S %Z");
}

std::string formattedTimeInterval(const Date& date, const Date& since) {
    const double interval = date.timeIntervalSince(since);
    // The 60 s test comes before rounding, so 59.9996 s reads "60.000".
    if (interval < 60) return fmt::format("{:.3f}", interval);
    if (std::isnan(interval)) return "0m0s";
    // Whole minutes and the whole seconds left, as calendar components truncate.
    const auto total = static_cast<long long>(interval);
    return fmt::format("{}m{}s", total / 60, total % 60);
}

} // namespace WexFoundation

#include "WexFoundation/Time/Duration.hpp"

#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>

#include <cmath>
#include <memory>
#include <vector>

namespace WexFoundation {

std::string formattedDuration(std::chrono::nanoseconds duration, const char* locale) {
    const auto totalMilliseconds = std::llround(static_cast<double>(duration.count()) / 1e6);
    const auto seconds = totalMilliseconds / 1000;
    const auto milliseconds = totalMilliseconds % 1000;

    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale chosen = locale ? icu::Locale(locale) : icu::Locale::getDefault();
    icu::MeasureFormat format(chosen, UMEASFMT_WIDTH_SHORT, status);
    std::vector<icu::Measure> measures;
    if (seconds != 0 || milliseconds == 0) {
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(seconds)), icu::MeasureUnit::createSecond(status),
                              status);
    }
    if (milliseconds != 0) {
        measures.emplace_back(icu::Formattable(static_cast<int64_t>(milliseconds)),
                              icu::MeasureUnit::createMillisecond(status), status);
    }
    icu::UnicodeString text;
    icu::FieldPosition position;
    format.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), text, position, status);
    if (U_FAILURE(status)) {
        // Without locale data the plain numbers still say it.
        return std::to_string(seconds) + " s, " + std::to_string(milliseconds) + " ms";
    }
    std::string result;
    text.toUTF8String(result);
    return result;
}

} // namespace WexFoundation

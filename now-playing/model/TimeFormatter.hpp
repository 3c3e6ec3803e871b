#pragma once

// Positional time texts for elapsed and remaining times: "m:ss" (minutes
// unbounded, seconds padded) or "h:mm:ss". Seconds are counted whole, the
// fraction dropped; a negative time gets a leading "-". A time that is not a
// finite number (or too large to count) has no text.

#include <optional>
#include <string>
#include <string_view>

namespace WexNowPlaying {

class TimeFormatter {
public:
    // Minutes and seconds; hours, minutes and seconds. Shared, never changing.
    static const TimeFormatter& minutes();
    static const TimeFormatter& hours();

    std::optional<std::string> string(double seconds) const;

private:
    explicit TimeFormatter(bool showsHours) : showsHours_(showsHours) {}
    bool showsHours_;
};

// Shown where no time can be.
inline constexpr std::string_view placeholderTimeString = "--:--";

} // namespace WexNowPlaying

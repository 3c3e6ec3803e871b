/*
 * Decides whether a browser's last reported info is still worth keeping: it takes the report's age
 * in whole minutes from an injected clock and returns at the first rule that fits, so the order of
 * the checks matters.
 */
#include "now-playing/center/SafariNowPlayingInvalidationPolicy.hpp"

#include "now-playing/model/PlaybackDataProtocol.hpp"

#include "WexFoundation/Logging/DateFormats.hpp"

#include <cmath>

namespace WexNowPlaying {

SafariNowPlayingInvalidationPolicy::SafariNowPlayingInvalidationPolicy(std::function<WexBase::Date()> now)
    : logger_(std::string(NowPlayingLogPrefix::safariPolicy)), now_(std::move(now)) {}

const std::set<std::string>& SafariNowPlayingInvalidationPolicy::browserBundleIdentifiers() {
    static const std::set<std::string> identifiers{
        "firefox",      "firefox-esr",           "org.mozilla.firefox", "chromium", "org.chromium.Chromium",
        "google-chrome", "epiphany", "org.gnome.Epiphany"};
    return identifiers;
}

bool SafariNowPlayingInvalidationPolicy::isValid(const NowPlayingInfo& info) const {
    const WexBase::Date now = now_();
    const WexBase::Date reported{info.playback.elapsedTimeTimestamp};
    if (!(reported < now)) return true;
    const double minutesSince = std::floor(now.timeIntervalSince(reported) / 60.0);
    // An age that is no finite number would fail the limits below; the info is kept instead and
    // the problem logged.
    if (!std::isfinite(minutesSince)) {
        logger_.errorLog("Failed to get minutes since elapsed time timestamp. Elapsed time date: " +
                         WexFoundation::formattedForLog(reported));
        return true;
    }
    if (info.isAlwaysLive) return minutesSince < 60;
    const double duration = info.playback.duration;
    if (duration == 0) return minutesSince < 10;
    if (calculatedTimeRemaining(info.playback, now) < 3) return minutesSince < 10;
    // At 45 minutes a playing 3600 s item passes, as 60 > 45; paused, it falls to the 30 minute
    // limit.
    if (duration / 60.0 > minutesSince && info.playback.isPlaying()) return true;
    return minutesSince < 30;
}

} // namespace WexNowPlaying

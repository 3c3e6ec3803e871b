/*
 * Makes one shared disk logger on first use and hands out prefixed copies of it.
 */
#include "now-playing/bridge/NowPlayingDiskLog.hpp"

#include "WexBase/BuildIdentity.hpp"

namespace WexNowPlaying {

// Initialising a function-local static is thread-safe in C++, so callers need no lock of their
// own.
const WexFoundation::DiskLog& nowPlayingDiskLog() {
    // No filter: messages go out unchanged.
    static const WexFoundation::DiskLog log(WexBase::BuildIdentity::identifier("WexNowPlaying"), "NowPlaying",
                                            std::nullopt, nullptr, 10, false);
    return log;
}

std::string originPrefix(std::string_view originName) { return "Origin:" + std::string(originName); }

NowPlayingDiskLog::NowPlayingDiskLog(std::string prefix) : diskLog_(nowPlayingDiskLog().prefixed(std::move(prefix))) {}

} // namespace WexNowPlaying

#pragma once

// The now-playing framework's disk log. nowPlayingDiskLog() is its one
// logger (category "NowPlaying", 10 MB, no prefix, timestamps in whole
// seconds, messages unchanged), made once however many threads ask first;
// every component logs through a prefixed copy of it ("Client", "Center",
// "SafariPolicy", "Service", or an origin's "Origin:<name>").
//
// NowPlayingDiskLog is such a copy for the bridge's origin controllers:
// log() and errorLog() write, debugLog() and betaLog() never do, in any build.
//
//   NowPlayingDiskLog log(originPrefix("LOCAL"));   // "[Origin:LOCAL] ..."
//   log.log("activated");

#include "WexFoundation/Logging/DiskLog.hpp"

#include <string>
#include <string_view>

namespace WexNowPlaying {

// The framework's logger (DiskLog.nowPlaying).
const WexFoundation::DiskLog& nowPlayingDiskLog();

// The prefixes of the framework's components.
namespace NowPlayingLogPrefix {
inline constexpr std::string_view client = "Client";
inline constexpr std::string_view center = "Center";
inline constexpr std::string_view safariPolicy = "SafariPolicy";
inline constexpr std::string_view service = "Service";
} // namespace NowPlayingLogPrefix

// "Origin:<name>": "LOCAL" for this computer's origin, else its display name.
std::string originPrefix(std::string_view originName);

class NowPlayingDiskLog {
public:
    explicit NowPlayingDiskLog(std::string prefix);

    const WexFoundation::DiskLog& diskLog() const { return diskLog_; }

    void log(std::string_view message) const { diskLog_.log(message); }
    void errorLog(std::string_view message) const { diskLog_.errorLog(message); }
    // Never write; a message given as a function is never called.
    template <class M>
    void debugLog(M&&) const {}
    template <class M>
    void betaLog(M&&) const {}

private:
    const WexFoundation::DiskLog diskLog_;
};

} // namespace WexNowPlaying

#pragma once

// Decides, for the applications it names, whether a now-playing info may still
// be shown, judged by how long ago its position was last reported.
//
//   SafariNowPlayingInvalidationPolicy policy;
//   if (policy.bundleIdentifiers().contains(bundleID) && !policy.isValid(info)) drop(info);

#include "now-playing/model/NowPlayingInfo.hpp"

#include <set>
#include <string>

namespace WexNowPlaying {

class NowPlayingInvalidationPolicy {
public:
    virtual ~NowPlayingInvalidationPolicy() = default;
    virtual const std::set<std::string>& bundleIdentifiers() const = 0;
    virtual const std::string& name() const = 0;
    // True while the info may be shown, false once it is stale.
    virtual bool isValid(const NowPlayingInfo& info) const = 0;
};

} // namespace WexNowPlaying

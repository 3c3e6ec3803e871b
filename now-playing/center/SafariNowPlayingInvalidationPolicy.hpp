#pragma once

// The browsers' policy: media in a browser tab often stops reporting without
// ending its session, so its info expires after a while without a report.
// With M the whole minutes since the last position report (floor of the
// seconds over 60):
// - a report dated now or later: valid;
// - a live stream: valid while M < 60;
// - no duration, or under 3 s left: valid while M < 10;
// - otherwise valid while playing and duration / 60 > M, or while M < 30.
// It names the desktop ids of the common browsers (browserBundleIdentifiers()).
//
//   SafariNowPlayingInvalidationPolicy policy;   // now = WexBase::Date::now
//   bool keep = policy.isValid(info);

#include "now-playing/center/NowPlayingInvalidationPolicy.hpp"
#include "now-playing/bridge/NowPlayingDiskLog.hpp"

#include "WexBase/Date.hpp"

#include <functional>

namespace WexNowPlaying {

class SafariNowPlayingInvalidationPolicy final : public NowPlayingInvalidationPolicy {
public:
    explicit SafariNowPlayingInvalidationPolicy(std::function<WexBase::Date()> now = &WexBase::Date::now);

    static const std::set<std::string>& browserBundleIdentifiers();

    const std::set<std::string>& bundleIdentifiers() const override { return browserBundleIdentifiers(); }
    const std::string& name() const override { return name_; }
    bool isValid(const NowPlayingInfo& info) const override;

private:
    NowPlayingDiskLog logger_;
    std::string name_ = "Safari";
    std::function<WexBase::Date()> now_;
};

} // namespace WexNowPlaying

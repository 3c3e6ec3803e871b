#pragma once

// The once-only rule of the beta chat invitation: the submitted content pops
// the invitation up by itself at most once per user, on the beta train, for
// an enabled invitation.
//
// GUARANTEES
// - Checks in order and stops at the first that fails: the flag
//   "hasSeenBetaSlackInvitationPopUp" in the app-group suite is false; the
//   train is beta; an invitation is there; it is enabled.
// - When all hold, the flag is set to true before the answer is given, in
//   one locked read-modify-write of the suite: of two processes (or two
//   windows) asking at once, exactly one pops the invitation up.
// - The flag is never set back to false (kept so: "once" is per user, for
//   good).
//
//   if (BetaSlackInvitationPopUp(wexloGroupDefaults()).claim(train, slack)) showSheet(*slack);

#include "feedback-core/BetaSlackInfo.hpp"

#include "WexFoundation/Version/ReleaseTrain.hpp"

#include <optional>

namespace platform::defaults {
class Defaults;
}

namespace TellkitUI {

class BetaSlackInvitationPopUp {
public:
    static constexpr const char* kSeenKey = "hasSeenBetaSlackInvitationPopUp";

    explicit BetaSlackInvitationPopUp(platform::defaults::Defaults& suite) : suite_(suite) {}

    bool hasSeen() const;
    // Whether the invitation pops up now; when it does, the flag is stored
    // first. A suite that cannot be written shows nothing (logged).
    bool claim(WexFoundation::ReleaseTrain train, const std::optional<TellkitCore::BetaSlackInfo>& slack);

private:
    platform::defaults::Defaults& suite_;
};

} // namespace TellkitUI

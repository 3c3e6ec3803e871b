/*
 * Decides whether the invitation may open by itself and records that decision in the defaults
 * suite. A plain read of the flag and the checks on train and invitation come first, and the
 * deciding test is then made again inside the suite's modification. The caller must treat a true
 * answer as used up, since asking again gives false.
 */
#include "feedback-ui/Form/BetaSlackInvitationPopUp.hpp"

#include "feedback-core/TellkitCore.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/log/Logger.hpp"

#include <exception>

#include <fmt/format.h>

namespace TellkitUI {

namespace {

const platform::log::Logger& invitationLog() {
    static const platform::log::Logger instance(TellkitCore::subsystem(), "SubmissionStatusView");
    return instance;
}

} // namespace

bool BetaSlackInvitationPopUp::hasSeen() const { return suite_.boolForKey(kSeenKey).value_or(false); }

bool BetaSlackInvitationPopUp::claim(WexFoundation::ReleaseTrain train,
                                     const std::optional<TellkitCore::BetaSlackInfo>& slack) {
    if (hasSeen()) return false;
    if (train != WexFoundation::ReleaseTrain::beta) return false;
    // Leaving before the write keeps the flag unset, so a later enabled invitation can still be
    // claimed.
    if (!slack || !slack->enabled) return false;
    bool claimed = false;
    try {
        suite_.modifyValue(kSeenKey, [&](const std::optional<WexBase::Value>& current) -> std::optional<WexBase::Value> {
            // Another process may have set it since the first look.
            claimed = !(current && current->boolValue().value_or(false));
            // True is written even if the flag was already set; claimed alone tells the two cases
            // apart.
            return WexBase::Value(true);
        });
    } catch (const std::exception& error) {
        invitationLog().error(fmt::format("Could not store the invitation flag: {}", error.what()));
        return false;
    }
    return claimed;
}

} // namespace TellkitUI

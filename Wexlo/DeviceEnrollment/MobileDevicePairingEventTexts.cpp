/*
 * Gives the title and message shown for a mobile pairing event. Both public functions go through
 * one visitor that picks the texts by the event's exact alternative, so the two always describe
 * the same case. Most cases use fixed localized texts; a paired device adds names to its message
 * and a failure adds the described error. Nothing is stored, so the texts are looked up again on
 * each call.
 */
#include "Wexlo/DeviceEnrollment/MobileDevicePairingEventTexts.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"
#include "WexFoundation/Localization/FormatString.hpp"

#include <type_traits>

namespace Wexlo {

using Event = WexIMDClient::MobileDevicePairingSessionEvent;
using WexFoundation::FormatString;

namespace {

// Holds both texts of one case, so a branch cannot supply a title without its message beside it.
struct EventTexts {
    std::string title;
    std::string message;
};

// Builds both texts even though each caller keeps one, which costs a little formatting but leaves
// a single place to edit per event.
EventTexts textsOf(const Event& event) {
    return std::visit(
        [](const auto& value) -> EventTexts {
            using Case = std::decay_t<decltype(value)>;
            // The branches are chosen at compile time for each alternative, so a branch may use
            // members such as companions or error that the other alternatives lack.
            if constexpr (std::is_same_v<Case, Event::WaitingForDialogResponse>) {
                return {WexloStrings::loc_MobileDevicePairingStateWaitingForResponseTitle(),
                        WexloStrings::loc_MobileDevicePairingStateWaitingForResponseMessage()};
            } else if constexpr (std::is_same_v<Case, Event::Denied>) {
                return {WexloStrings::loc_MobileDevicePairingStateDeniedTitle(),
                        WexloStrings::loc_MobileDevicePairingStateDeniedMessage()};
            } else if constexpr (std::is_same_v<Case, Event::Locked>) {
                return {WexloStrings::loc_MobileDevicePairingStateLockedTitle(),
                        WexloStrings::loc_MobileDevicePairingStateLockedMessage()};
            } else if constexpr (std::is_same_v<Case, Event::Disconnected>) {
                return {WexloStrings::loc_MobileDevicePairingStateDisconnectedTitle(),
                        WexloStrings::loc_MobileDevicePairingStateDisconnectedMessage()};
            } else if constexpr (std::is_same_v<Case, Event::EnablingWiFiConnection>) {
                return {WexloStrings::loc_MobileDevicePairingStateEnablingWiFiConnectionTitle(),
                        WexloStrings::loc_MobileDevicePairingStateEnablingWiFiConnectionMessage()};
            } else if constexpr (std::is_same_v<Case, Event::PairingCompanion>) {
                return {WexloStrings::loc_MobileDevicePairingStatePairingCompanionTitle(),
                        WexloStrings::loc_MobileDevicePairingStatePairingCompanionMessage()};
            } else if constexpr (std::is_same_v<Case, Event::Paired>) {
                // The warnings gathered on the way are not shown: the device is paired.
                if (value.companions.empty()) {
                    // The empty case has to return here, because front() on an empty vector below
                    // is undefined. With companions A and B, the other branch names the device and
                    // A.
                    return {WexloStrings::loc_MobileDevicePairingStatePairedTitle(),
                            FormatString::format(WexloStrings::loc_MobileDevicePairingStatePairedMessageFormat(), value.device.name)};
                }
                // Further companions are not named.
                return {WexloStrings::loc_MobileDevicePairingStatePairedWithCompanionTitle(),
                        FormatString::format(WexloStrings::loc_MobileDevicePairingStatePairedWithCompanionMessageFormat(),
                                             value.device.name, value.companions.front().name)};
            } else {
                // Takes each alternative not named above and reads its error member. A new
                // alternative without such a member therefore stops the build here until it gets
                // its own branch.
                return {WexloStrings::loc_MobileDevicePairingStateFailureTitle(),
                        FormatString::format(WexloStrings::loc_MobileDevicePairingStateFailureMessageFormat(),
                                             LodoFoundation::describe(value.error))};
            }
        },
        event.value);
}

} // namespace

std::string title(const Event& event) { return textsOf(event).title; }

std::string message(const Event& event) { return textsOf(event).message; }

} // namespace Wexlo

/*
 * Gives a transfer state its log text, its user-facing text and its hash. All three start from the
 * variant's position and use two helpers that find the payload, if there is one: errorOf() for the
 * two error cases and pinOf() for the three with a code or number. The log text hides that code,
 * while the user-facing text is formatted from it and so does not belong in a log. The numbers in
 * the switch are positions in the variant, so reordering its alternatives means changing the
 * switch and the name table together.
 */
#include "WexCore/HostSwap/ModernHostSwapTransferState.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <array>
#include <string_view>

namespace WexCore {

namespace {

using State = ModernHostSwapTransferState;
using Strings = WexFoundation::LocalizedStrings;
using WexFoundation::FormatString;

// Indexed by position(), so the order must match the variant's: Failed is alternative 13 and finds
// "failed" here. With a name too few, the array would still compile and end in an empty view.
constexpr std::array<std::string_view, 18> kCaseNames = {
    "waitingForRemoteHost",
    // The case's log name differs from its own.
    "waitingForRemoteHostDeviceAcquisitionRequest",
    "remoteHostRejectedTransfer",
    "remoteHostReleasingDevice",
    "remoteHostFailedToReleaseDevice",
    "remoteHostAcquiredDevice",
    "remoteHostFailedToAcquireDevice",
    "localDeviceReleasing",
    "localDeviceReleased",
    "localDeviceReleaseFailed",
    "localDeviceAcquiring",
    "localDeviceAcquired",
    "localDeviceAcquisitionFailed",
    "failed",
    "cancelled",
    "localDevicePINCodeEntry",
    "remoteDevicePINCodeEntry",
    "localDeviceNumericComparison",
};

// The pointer leads into the given value and lasts only as long as that value is neither changed
// nor destroyed; null means the case carries no error.
const HostSwapTransferOperationError* errorOf(const State::Value& value) {
    if (const auto* rejected = std::get_if<State::RemoteHostRejectedTransfer>(&value)) return &rejected->error;
    if (const auto* failed = std::get_if<State::Failed>(&value)) return &failed->error;
    return nullptr;
}

const std::string* pinOf(const State::Value& value) {
    if (const auto* local = std::get_if<State::LocalDevicePINCodeEntry>(&value)) return &local->pin;
    if (const auto* remote = std::get_if<State::RemoteDevicePINCodeEntry>(&value)) return &remote->pin;
    if (const auto* number = std::get_if<State::LocalDeviceNumericComparison>(&value)) return &number->pin;
    return nullptr;
}

} // namespace

std::string State::description() const {
    std::string text(kCaseNames[position()]);
    // A Failed state holding the shared cancelled error gives "failed(cancelled)"; an error equal
    // to no shared value gives "failed(<unknown>)".
    if (const auto* error = errorOf(value_)) return text + "(" + error->lowLevelErrorDescription() + ")";
    if (pinOf(value_)) return text + "(<redacted>)";
    return text;
}

std::string State::localizedDescription(const std::string& peripheralName, const std::optional<std::string>& parentName,
                                        bool actionHUD) const {
    // Handles cases 2 and 13 before the switch. An error without a short text, such as
    // pairingFailed, shows its full sentence even in the HUD.
    if (const auto* error = errorOf(value_)) {
        if (actionHUD && error->shortErrorDescription) return *error->shortErrorDescription;
        return error->localizedDescription();
    }
    const std::string& parent = parentName ? *parentName : Strings::GENERIC_MAC_NAME();
    // Returns a reference to one of its arguments, so the result has to be used within the same
    // expression, as the calls below do.
    const auto pick = [&](const std::string& long_, const std::string& hud) -> const std::string& {
        return actionHUD ? hud : long_;
    };
    switch (position()) {
    // A local device already released (8) reads as waiting for the other computer, like the remote
    // cases 0, 1 and 3.
    case 0: case 1: case 3: case 8:
        return FormatString::format(pick(Strings::HOST_SWAP_STATE_WAITING_FOR_REMOTE_HOST_FORMAT(),
                                         Strings::ACTION_HUD_HOST_SWAP_STATE_WAITING_FOR_REMOTE_HOST_FORMAT()),
                                    parent);
    // The other computer's failure to release (4) and this one's failure to acquire (12) share a
    // text.
    case 4: case 12:
        if (actionHUD) return Strings::ACTION_HUD_HOST_SWAP_STATE_FAILED_TO_ACQUIRE();
        return FormatString::format(Strings::HOST_SWAP_STATE_FAILED_TO_ACQUIRE_FORMAT(), peripheralName);
    case 5:
        return FormatString::format(pick(Strings::HOST_SWAP_STATE_REMOTE_CONNECTED_TO_PERIPHERAL_FORMAT(),
                                         Strings::ACTION_HUD_HOST_SWAP_STATE_REMOTE_CONNECTED_TO_PERIPHERAL_FORMAT()),
                                    parent);
    case 6:
        if (actionHUD)
            return FormatString::format(Strings::ACTION_HUD_HOST_SWAP_STATE_REMOTE_FAILED_TO_CONNECT_FORMAT(), parent);
        // The long form takes the computer's name first and the peripheral's second; the HUD form
        // takes the computer's name alone.
        return FormatString::format(Strings::HOST_SWAP_STATE_REMOTE_FAILED_TO_CONNECT_FORMAT(), parent, peripheralName);
    case 7:
        if (actionHUD) return Strings::ACTION_HUD_HOST_SWAP_STATE_DISCONNECTING();
        return FormatString::format(Strings::HOST_SWAP_STATE_DISCONNECTING_FORMAT(), peripheralName);
    case 9:
        if (actionHUD) return Strings::ACTION_HUD_HOST_SWAP_STATE_DISCONNECTING_FAILED();
        return FormatString::format(Strings::HOST_SWAP_STATE_DISCONNECTING_FAILED_FORMAT(), peripheralName);
    case 10:
        if (actionHUD) return Strings::ACTION_HUD_HOST_SWAP_STATE_CONNECTING_PERIPHERAL();
        return FormatString::format(Strings::HOST_SWAP_STATE_CONNECTING_PERIPHERAL_FORMAT(), peripheralName);
    case 11:
        return pick(Strings::HOST_SWAP_STATE_LOCAL_MAC_CONNECTED(), Strings::ACTION_HUD_HOST_SWAP_STATE_LOCAL_MAC_CONNECTED());
    case 14:
        return Strings::locErrorOperationCancelledShort();
    case 15:
        // The dereference relies on pinOf() covering cases 15, 16 and 17; for another case it
        // would be null.
        return FormatString::format(pick(Strings::HOST_SWAP_STATE_LOCAL_PIN_CODE_ENTRY_FORMAT(),
                                         Strings::ACTION_HUD_HOST_SWAP_STATE_LOCAL_PIN_CODE_ENTRY_FORMAT()),
                                    *pinOf(value_));
    case 16:
        return FormatString::format(pick(Strings::HOST_SWAP_STATE_REMOTE_PIN_CODE_ENTRY_FORMAT(),
                                         Strings::ACTION_HUD_HOST_SWAP_STATE_REMOTE_PIN_CODE_ENTRY_FORMAT()),
                                    *pinOf(value_));
    case 17:
        return FormatString::format(pick(Strings::HOST_SWAP_STATE_LOCAL_NUMERIC_COMPARISON_FORMAT(),
                                         Strings::ACTION_HUD_HOST_SWAP_STATE_LOCAL_NUMERIC_COMPARISON_FORMAT()),
                                    *pinOf(value_));
    // Cases 2 and 13 have already returned and the other sixteen are listed, so a newly added case
    // would end up here with an empty text.
    default:
        return {};
    }
}

} // namespace WexCore

std::size_t std::hash<WexCore::ModernHostSwapTransferState>::operator()(
    const WexCore::ModernHostSwapTransferState& state) const {
    WexFoundation::Hasher hasher;
    // The position goes in first, so a rejected transfer (2) and a failed one (13) with the same
    // error feed different input. At most one of the two payload steps below runs.
    hasher.combine(state.position());
    if (const auto* error = WexCore::errorOf(state.value())) WexCore::hashInto(hasher, *error);
    if (const auto* pin = WexCore::pinOf(state.value())) hasher.combine(*pin);
    return hasher.finalize();
}

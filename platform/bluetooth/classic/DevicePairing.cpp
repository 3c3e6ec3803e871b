/*
 * Converts pairing statuses to names and raw numbers back to statuses, and builds the start
 * error's message from those names.
 */
#include "platform/bluetooth/classic/DevicePairing.hpp"

#include <fmt/format.h>

namespace platform::bluetooth::classic {

namespace {

// Checked by pairingStatusFromRawValue in place of a plain cast, because the numbers have gaps: 8
// and 11 are statuses, while 9 and 10 match nothing and give none. A case left out here would be
// refused too.
constexpr PairingStatus kPairingStatuses[] = {
    PairingStatus::success,
    PairingStatus::failed,
    PairingStatus::notReady,
    PairingStatus::connectionAttemptFailed,
    PairingStatus::authenticationFailed,
    PairingStatus::authenticationCanceled,
    PairingStatus::authenticationRejected,
    PairingStatus::authenticationTimeout,
    PairingStatus::alreadyExists,
    PairingStatus::inProgress,
};

} // namespace

std::optional<PairingStatus> pairingStatusFromRawValue(std::int32_t raw) {
    for (const auto status : kPairingStatuses) {
        if (rawValue(status) == raw) return status;
    }
    return std::nullopt;
}

const char* name(PairingStatus status) {
    switch (status) {
    case PairingStatus::success: return "success";
    case PairingStatus::failed: return "failed";
    case PairingStatus::notReady: return "notReady";
    case PairingStatus::connectionAttemptFailed: return "connectionAttemptFailed";
    case PairingStatus::authenticationFailed: return "authenticationFailed";
    case PairingStatus::authenticationCanceled: return "authenticationCanceled";
    case PairingStatus::authenticationRejected: return "authenticationRejected";
    case PairingStatus::authenticationTimeout: return "authenticationTimeout";
    case PairingStatus::alreadyExists: return "alreadyExists";
    case PairingStatus::inProgress: return "inProgress";
    }
    // Reached only by a value cast from a number that is no case; with no default label, the
    // compiler can warn when a new case has no name.
    return "unknown";
}

// Each Code shares its number with a PairingStatus, so name() serves both: inProgress reads "The
// pairing did not start: inProgress (12)".
PairingStartError::PairingStartError(Code code)
    : WexBase::Error(fmt::format("The pairing did not start: {} ({})", name(static_cast<PairingStatus>(code)),
                                 static_cast<std::int32_t>(code))),
      code_(code) {}

} // namespace platform::bluetooth::classic

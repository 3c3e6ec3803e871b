/*
 * Builds one table of shared errors at first use and reads it in two directions: the named
 * accessors return an entry by position, and the low-level description searches for an equal value
 * to recover an untranslated name. The texts are taken when the table is built, so a later change
 * of language does not reach the shared values. Only the fallback for an absent description is
 * looked up at each call.
 */
#include "WexCore/HostSwap/HostSwapTransferOperationError.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <array>
#include <string_view>

namespace WexCore {

namespace {

using Strings = WexFoundation::LocalizedStrings;
using Error = HostSwapTransferOperationError;

// The name views a string literal, so it stays valid without a copy.
struct SharedError {
    std::string_view name;
    Error value;
};

// In the order lowLevelErrorDescription() compares them; built once, from
// the texts current at the first use.
const std::array<SharedError, 13>& sharedErrors() {
    // Initialized once even when several threads arrive together. An error has no default
    // constructor, so a list shorter than 13 does not compile.
    static const std::array<SharedError, 13> errors = {
        SharedError{"cancelled", Error(Strings::locErrorOperationCancelled(), Strings::locErrorOperationCancelledShort(), true)},
        SharedError{"remoteReleaseFailed", Error(Strings::locErrorOtherMacFailedToDisconnectFromAccessory(), std::nullopt, false)},
        SharedError{"pairingFailed", Error(Strings::locErrorFailedToConnectAccessory(), std::nullopt, false)},
        SharedError{"remoteAcquisitionFailed", Error(Strings::locErrorOtherMacFailedToConnectAccessory(), std::nullopt, false)},
        SharedError{"failedToFindRemoteHostDevice",
                    Error(Strings::locErrorCouldntDetermineRemoteHostForAccessory(), std::nullopt, false)},
        SharedError{"operationCreationFailedInternal",
                    Error(Strings::locErrorTransferOperationInternal(), Strings::locErrorTransferFailedShort(), false)},
        SharedError{"remoteNotConnected",
                    Error(Strings::locErrorRemoteHostNotConnected(), Strings::locErrorRemoteHostNotConnectedShort(), false)},
        SharedError{"peripheralUnavailable",
                    Error(Strings::locErrorAccessoryUnavailable(), Strings::locErrorAccessoryUnavailableShort(), false)},
        SharedError{"conflict", Error(Strings::locErrorAccessoryAlreadyBeingTransferred(),
                                      Strings::locErrorAccessoryAlreadyBeingTransferredShort(), false)},
        SharedError{"invalidRequest",
                    Error(Strings::locErrorTransferInvalidRequest(), Strings::locErrorTransferFailedShort(), false)},
        SharedError{"unknown", Error(Strings::locErrorUnknownErrorOccurred(), Strings::locErrorTransferFailedShort(), false)},
        SharedError{"timedOut", Error(Strings::locErrorTransferTimedOut(), Strings::locErrorTransferTimedOutShort(), false)},
        SharedError{"peripheralConnectedOverUSB",
                    Error(Strings::locErrorAccessoryConnectedOverUSB(), Strings::locErrorAccessoryConnectedOverUSBShort(), false)},
    };
    return errors;
}

} // namespace

// Positions tie the accessors to the table: timedOut() reads entry 11, the twelfth. After an
// insertion in the middle, the later indexes must move too, or accessors return the wrong error
// and still compile.
const Error& Error::cancelled() { return sharedErrors()[0].value; }
const Error& Error::remoteReleaseFailed() { return sharedErrors()[1].value; }
const Error& Error::pairingFailed() { return sharedErrors()[2].value; }
const Error& Error::remoteAcquisitionFailed() { return sharedErrors()[3].value; }
const Error& Error::failedToFindRemoteHostDevice() { return sharedErrors()[4].value; }
const Error& Error::operationCreationFailedInternal() { return sharedErrors()[5].value; }
const Error& Error::remoteNotConnected() { return sharedErrors()[6].value; }
const Error& Error::peripheralUnavailable() { return sharedErrors()[7].value; }
const Error& Error::conflict() { return sharedErrors()[8].value; }
const Error& Error::invalidRequest() { return sharedErrors()[9].value; }
const Error& Error::unknown() { return sharedErrors()[10].value; }
const Error& Error::timedOut() { return sharedErrors()[11].value; }
const Error& Error::peripheralConnectedOverUSB() { return sharedErrors()[12].value; }

std::string Error::lowLevelErrorDescription() const {
    for (const auto& shared : sharedErrors()) {
        // Equality covers both texts and the flag, so a separately built error with the same
        // contents is named too. If a translation gave pairingFailed and remoteReleaseFailed one
        // sentence, both would read "remoteReleaseFailed", the earlier entry.
        if (shared.value == *this) return std::string(shared.name);
    }
    return "<unknown>";
}

std::string Error::localizedDescription() const {
    // Only an absent description falls back; an empty one is returned as it is.
    return errorDescription.value_or(Strings::locErrorUnknownErrorOccurred());
}

} // namespace WexCore

#pragma once

// Why a Host Swap transfer stopped: a full sentence, an optional short form
// for the action HUD and whether it is the cancellation. A plain value; the
// thirteen shared values are built once, from the localized texts current at
// their first use.

#include "WexFoundation/Records/Hasher.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace WexCore {

struct HostSwapTransferOperationError {
    std::optional<std::string> errorDescription;
    std::optional<std::string> shortErrorDescription;
    bool isOperationCancelled = false;

    HostSwapTransferOperationError(std::optional<std::string> errorDescription,
                                   std::optional<std::string> shortErrorDescription, bool isOperationCancelled)
        : errorDescription(std::move(errorDescription)), shortErrorDescription(std::move(shortErrorDescription)),
          isOperationCancelled(isOperationCancelled) {}

    static const HostSwapTransferOperationError& cancelled();
    static const HostSwapTransferOperationError& remoteReleaseFailed();
    static const HostSwapTransferOperationError& pairingFailed();
    static const HostSwapTransferOperationError& remoteAcquisitionFailed();
    static const HostSwapTransferOperationError& failedToFindRemoteHostDevice();
    static const HostSwapTransferOperationError& operationCreationFailedInternal();
    static const HostSwapTransferOperationError& remoteNotConnected();
    static const HostSwapTransferOperationError& peripheralUnavailable();
    static const HostSwapTransferOperationError& conflict();
    static const HostSwapTransferOperationError& invalidRequest();
    static const HostSwapTransferOperationError& unknown();
    static const HostSwapTransferOperationError& timedOut();
    static const HostSwapTransferOperationError& peripheralConnectedOverUSB();

    // The untranslated name of the first shared value equal to this one
    // ("cancelled" ... "peripheralConnectedOverUSB"), else "<unknown>".
    std::string lowLevelErrorDescription() const;
    // The error's localized description: errorDescription, else the unknown-error text.
    std::string localizedDescription() const;

    friend bool operator==(const HostSwapTransferOperationError&, const HostSwapTransferOperationError&) = default;
};

// Feeds 0 for an absent text, else 1 and the text, for both texts, then the flag.
inline void hashInto(WexFoundation::Hasher& hasher, const HostSwapTransferOperationError& error) {
    hasher.combine(error.errorDescription, error.shortErrorDescription, error.isOperationCancelled);
}

} // namespace WexCore

template <>
struct std::hash<WexCore::HostSwapTransferOperationError> {
    std::size_t operator()(const WexCore::HostSwapTransferOperationError& error) const {
        WexFoundation::Hasher hasher;
        WexCore::hashInto(hasher, error);
        return hasher.finalize();
    }
};

#pragma once

// The receiver of a transfer operation's state changes and its end, called on
// the main queue. The operation holds it weakly.

#include "WexCore/HostSwap/HostSwapTransferOperationError.hpp"

#include <optional>

namespace WexCore {

class HostSwapTransferOperation;

class HostSwapTransferOperationDelegate {
public:
    virtual ~HostSwapTransferOperationDelegate() = default;
    // After every change of the state (never when the new state equals the old one).
    virtual void hostSwapTransferOperationDidChangeState(HostSwapTransferOperation& operation) = 0;
    // Once, at the end of finish().
    virtual void hostSwapTransferOperationDidFinish(HostSwapTransferOperation& operation,
                                                    const std::optional<HostSwapTransferOperationError>& error) = 0;
    // By cancel(). The default finishes the operation as cancelled; a delegate
    // that overrides it decides itself when and how the operation ends.
    virtual void hostSwapTransferOperationRequestedCancellation(HostSwapTransferOperation& operation);
};

} // namespace WexCore

#pragma once

// The one Host Swap pairing slot of the process: every pairing of a headset
// (a transfer's acquisition, an orphan's re-pairing) holds it first, so two
// never overlap. Unpairing does not take it.
//
// GUARANTEES
// - Waiters are served in arrival order (FIFO).
// - All state lives on the main queue; acquire() blocks its caller, which
//   must not run on the main queue, and hops there for every step.
// - A stop requested while waiting takes the waiter out of the line (through
//   a main-queue hop) and acquire() answers false; the others keep their order.
// - A waiter granted the slot in the same turn as its stop gives it back at
//   once and answers false, so a stopped caller never holds the slot.
// - release() by a token that does not hold the slot changes nothing.
//
//   const WexBase::UUID token;                      // a fresh random token
//   if (coordinator.acquire(token, operationID, stop)) { pair(); coordinator.release(token); }

#include "WexCore/HostSwap/HostSwapContinuation.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexBase/UUID.hpp"

#include <deque>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace WexCore {

class HostSwapPeripheralAcquisitionCoordinator final
    : public std::enable_shared_from_this<HostSwapPeripheralAcquisitionCoordinator> {
    struct PrivateTag {};

public:
    struct Request {
        WexBase::UUID token;
        std::string operationID;
        std::shared_ptr<HostSwapContinuation<bool>> continuation;
    };

    // A slot; the process's one is made by its runtime and handed to every
    // transfer and re-pairing.
    static std::shared_ptr<HostSwapPeripheralAcquisitionCoordinator> make();
    explicit HostSwapPeripheralAcquisitionCoordinator(PrivateTag);

    // Blocks until the slot is granted (true: release it with the same token)
    // or `stop` is requested first (false: nothing to release).
    bool acquire(const WexBase::UUID& token, const std::string& operationID, std::stop_token stop = {});
    // Gives the slot back and grants it to the first waiter; only the holder's
    // token counts. Call on any thread: it runs on the main queue.
    void release(const WexBase::UUID& token);

    // Main queue only: takes a waiter out of the line and answers it false.
    void cancelQueuedRequest(const WexBase::UUID& token);
    // Main queue only: the holder's token, and the waiters' tokens in order.
    std::optional<WexBase::UUID> activeTokenForTesting() const;
    std::deque<WexBase::UUID> queuedTokensForTesting() const;

private:
    void enqueue(Request request, const std::stop_token& stop);
    void releaseOnMainQueue(const WexBase::UUID& token);

    const WexFoundation::DiskLog logger_;
    // Touched on the main queue only.
    std::optional<std::pair<WexBase::UUID, std::string>> activeRequest_;
    std::deque<Request> queuedRequests_;
};

} // namespace WexCore

/*
 * Hands one slot to one holder at a time and keeps the others in line. acquire() blocks its own
 * thread on a continuation, while the main queue makes every change to the slot and the line and
 * answers true or false. Whatever takes a request out of the line has to resume its continuation,
 * or that caller waits for ever. Requests are told apart by token alone, so each acquire() needs a
 * token of its own.
 */
#include "WexCore/HostSwap/HostSwapPeripheralAcquisitionCoordinator.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace WexCore {

using platform::dispatch::mainQueue;
using platform::dispatch::waitOnMain;
using Coordinator = HostSwapPeripheralAcquisitionCoordinator;

std::shared_ptr<Coordinator> Coordinator::make() { return std::make_shared<Coordinator>(PrivateTag{}); }

Coordinator::HostSwapPeripheralAcquisitionCoordinator(PrivateTag)
    : logger_(CoreDiskLog::hostSwap().prefixed("AcquisitionCoordinator")) {}

bool Coordinator::acquire(const WexBase::UUID& token, const std::string& operationID, std::stop_token stop) {
    if (stop.stop_requested()) return false;
    auto continuation = std::make_shared<HostSwapContinuation<bool>>();
    auto self = shared_from_this();
    // Waited for, not posted: an idle main queue runs it on this thread, and a
    // free slot is granted without waking anyone.
    waitOnMain([&] { self->enqueue(Request{token, operationID, continuation}, stop); });
    // Registered after the enqueue step, so it always finds the waiter queued
    // (or already granted, when it does nothing).
    std::weak_ptr<Coordinator> weak = self;
    // The handler runs on the thread that requests the stop, or right here if the stop has already
    // come, so it only posts the real work to the main queue.
    std::stop_callback onStop(stop, [weak, token] {
        mainQueue().async([weak, token] {
            if (auto coordinator = weak.lock()) coordinator->cancelQueuedRequest(token);
        });
    });
    // If the grant wins the race, the posted cancellation finds no waiter and changes nothing,
    // which is why the stop is checked once more below.
    const bool granted = continuation->wait();
    if (granted && stop.stop_requested()) {
        // Granted in the same turn as the stop: a stopped caller never keeps the slot.
        release(token);
        return false;
    }
    return granted;
}

void Coordinator::enqueue(Request request, const std::stop_token& stop) {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    // The stop may have come while this step waited for the main queue; answering here keeps the
    // request out of the line.
    if (stop.stop_requested()) {
        request.continuation->resume(false);
        return;
    }
    const auto shortID = LodoFoundation::shortID(request.operationID);
    if (!activeRequest_) {
        activeRequest_.emplace(request.token, request.operationID);
        logger_.log([&] { return fmt::format("Operation {} acquired the Bluetooth pairing slot; queued=0", shortID); });
        // acquire() is not waiting yet at this point, so the continuation has to keep the answer
        // until it does.
        request.continuation->resume(true);
        return;
    }
    queuedRequests_.push_back(std::move(request));
    logger_.log([&] {
        return fmt::format("Queued operation {} for the Bluetooth pairing slot; queued={}", shortID, queuedRequests_.size());
    });
}

void Coordinator::release(const WexBase::UUID& token) {
    // Held strongly, so that a posted release still runs and wakes the next waiter after the
    // caller has dropped the coordinator.
    auto self = shared_from_this();
    // Never waited for; an idle main queue runs it on this thread, without waking anyone.
    const std::function<void()> releasing = [self, token] { self->releaseOnMainQueue(token); };
    if (!mainQueue().runHereIfIdle(releasing)) mainQueue().async(releasing);
}

void Coordinator::releaseOnMainQueue(const WexBase::UUID& token) {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    // A second release with the same token stops here, so it cannot free a slot that has since
    // passed to another operation.
    if (!activeRequest_ || activeRequest_->first != token) return;
    if (queuedRequests_.empty()) {
        activeRequest_.reset();
        logger_.log("Released the Bluetooth pairing slot; queued=0");
        return;
    }
    // The slot goes straight from the holder to the first waiter and is never seen empty in
    // between, so a newcomer cannot jump the line.
    Request next = std::move(queuedRequests_.front());
    queuedRequests_.pop_front();
    activeRequest_.emplace(next.token, next.operationID);
    logger_.log([&] {
        return fmt::format("Operation {} acquired the Bluetooth pairing slot; queued={}",
                           LodoFoundation::shortID(next.operationID), queuedRequests_.size());
    });
    // Resumed last, once the slot is already recorded under the new holder's token.
    next.continuation->resume(true);
}

void Coordinator::cancelQueuedRequest(const WexBase::UUID& token) {
    WEX_ASSERT_ON_QUEUE(mainQueue());
    const auto found =
        std::find_if(queuedRequests_.begin(), queuedRequests_.end(), [&](const Request& r) { return r.token == token; });
    // A token that is not in line was already granted or answered, and a holder keeps its slot.
    if (found == queuedRequests_.end()) return;
    Request request = std::move(*found);
    queuedRequests_.erase(found);
    logger_.log([&] {
        return fmt::format("Cancelled queued operation {}; queued={}", LodoFoundation::shortID(request.operationID),
                           queuedRequests_.size());
    });
    request.continuation->resume(false);
}

std::optional<WexBase::UUID> Coordinator::activeTokenForTesting() const {
    if (!activeRequest_) return std::nullopt;
    return activeRequest_->first;
}

std::deque<WexBase::UUID> Coordinator::queuedTokensForTesting() const {
    std::deque<WexBase::UUID> tokens;
    for (const auto& request : queuedRequests_) tokens.push_back(request.token);
    return tokens;
}

} // namespace WexCore

/*
 * Carries one connect or disconnect command from sending to its end. start() arms a timer and
 * hands the command to the integration's manager; after that either done(), cancel() or the timer
 * ends the request. done() and cancel() both disarm the timer first, which is what keeps a late
 * time-out from calling its handler.
 */
#include "classic-service/Server/BTClassicConnectionRequest.hpp"

#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"

#include "WexClassic/Subsystem.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace ClassicPeerAgent {

std::string_view BTClassicConnectionRequest::rawValue(Operation operation) {
    return operation == Operation::connect ? "Connect" : "Disconnect";
}

std::optional<BTClassicConnectionRequest::Operation> BTClassicConnectionRequest::operationFromRawValue(
    std::string_view raw) {
    if (raw == "Connect") return Operation::connect;
    if (raw == "Disconnect") return Operation::disconnect;
    return std::nullopt;
}

double BTClassicConnectionRequest::clampedTimeout(double seconds) {
    // A client's NaN, infinity or 1e308 would overflow the clock's duration.
    if (std::isnan(seconds) || seconds <= 0) return 0;
    // With a limit of 600, 10 stays 10, while 1e308 and infinity fail the comparison and become
    // 600.
    return seconds < maximumTimeout ? seconds : maximumTimeout;
}

std::shared_ptr<BTClassicConnectionRequest> BTClassicConnectionRequest::make(
    Operation operation, WexFoundation::WCBluetoothAddress address, double timeout,
    std::shared_ptr<BTClassicIntegration> integration, std::function<void()> timeoutHandler) {
    return std::shared_ptr<BTClassicConnectionRequest>(new BTClassicConnectionRequest(
        operation, std::move(address), timeout, std::move(integration), std::move(timeoutHandler)));
}

BTClassicConnectionRequest::BTClassicConnectionRequest(Operation operation, WexFoundation::WCBluetoothAddress address,
                                                       double timeout, std::shared_ptr<BTClassicIntegration> integration,
                                                       std::function<void()> timeoutHandler)
    : logger_(WexClassic::subsystemName(), "BTClassicConnectionRequest"), operation_(operation),
      address_(std::move(address)), timeout_(clampedTimeout(timeout)), integration_(std::move(integration)),
      timeoutHandler_(std::move(timeoutHandler)) {}

bool BTClassicConnectionRequest::start(std::function<void()> whenDone) {
    logger_.debug("start(whenDone:)");
    successCompletionHandler_ = std::move(whenDone);
    // The closure holds the request weakly, so a queued timer does not keep a dropped request
    // alive. While it runs, the locked pointer keeps the request alive even if the handler
    // releases the last other owner.
    platform::dispatch::WorkItem item([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->timeoutFired();
    });
    timeoutWorkItem_ = item;
    const auto delay = std::chrono::duration_cast<platform::dispatch::Clock::Duration>(
        std::chrono::duration<double>(timeout_));
    platform::dispatch::mainQueue().asyncAfter(delay, item);
    const auto& manager = integration_->manager();
    const auto& bytes = address_.dataRepresentation();
    // The result says only whether the command was accepted; reaching the state is reported later
    // through done(). On false the timer is still armed, and it does nothing once the caller drops
    // the request.
    return operation_ == Operation::disconnect ? manager->closeConnectionForDeviceWithAddress(bytes)
                                               : manager->connectDeviceWithAddress(bytes);
}

void BTClassicConnectionRequest::timeoutFired() {
    // disarm() empties the member, so an empty item means that the request has already ended.
    if (!timeoutWorkItem_ || timeoutWorkItem_->isCancelled()) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.0f", timeout_);
    logger_.error(std::string(rawValue(operation_)) + " with " + address_.stringRepresentation() + " timed out after " +
                  seconds + "s");
    timeoutHandler_();
}

void BTClassicConnectionRequest::disarm() {
    if (timeoutWorkItem_) timeoutWorkItem_->cancel();
    timeoutWorkItem_.reset();
}

void BTClassicConnectionRequest::done() {
    logger_.debug("done()");
    // Disarming comes before the callback so that success cannot be followed by a time-out.
    disarm();
    successCompletionHandler_();
}

void BTClassicConnectionRequest::cancel() {
    logger_.debug("cancel()");
    disarm();
    // A connect is undone by closing the connection, whose result is ignored. A disconnect already
    // sent is left to take its course.
    if (operation_ == Operation::connect) {
        (void)integration_->manager()->closeConnectionForDeviceWithAddress(address_.dataRepresentation());
    }
}

} // namespace ClassicPeerAgent

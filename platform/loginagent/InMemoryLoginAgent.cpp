/*
 * Plays a login agent in memory: it answers with a status the caller sets, notes the name of each
 * operation and can fail one on request. An operation takes the lock, calls record() and only then
 * changes the status, so a planned failure leaves the status as it was. record() and change() do
 * not lock and need the caller to hold lock_.
 */
#include "platform/loginagent/InMemoryLoginAgent.hpp"

#include "platform/dispatch/MainQueue.hpp"

namespace platform::loginagent {

InMemoryLoginAgent::InMemoryLoginAgent(std::string description) : description_(std::move(description)) {}

void InMemoryLoginAgent::setStatus(LoginAgentStatus status) {
    WexBase::UnfairLockGuard guard(lock_);
    status_ = status;
}

// While held, operations no longer move the status, but setStatus() still does.
void InMemoryLoginAgent::holdStatus(bool held) {
    WexBase::UnfairLockGuard guard(lock_);
    held_ = held;
}

void InMemoryLoginAgent::change(LoginAgentStatus status) {
    if (!held_) status_ = status;
}

void InMemoryLoginAgent::setBlockedByAdministrator(bool blocked) {
    WexBase::UnfairLockGuard guard(lock_);
    blockedByAdministrator_ = blocked;
}

// The operation is the method's name as record() gets it, such as "registerAgent". A second
// failure for the same name replaces the first.
void InMemoryLoginAgent::failNext(const std::string& operation, LoginAgentError error) {
    WexBase::UnfairLockGuard guard(lock_);
    failures_.insert_or_assign(operation, std::move(error));
}

std::vector<std::string> InMemoryLoginAgent::calls() const {
    WexBase::UnfairLockGuard guard(lock_);
    return calls_;
}

std::size_t InMemoryLoginAgent::callsOnMainQueue() const {
    WexBase::UnfairLockGuard guard(lock_);
    return callsOnMainQueue_;
}

void InMemoryLoginAgent::record(const std::string& operation) {
    // Noted before a failure is thrown, so calls() lists failed calls too.
    calls_.push_back(operation);
    // installed() is asked first, so mainQueue() is not used in a process that has set none up.
    if (platform::dispatch::mainQueueInstance().installed() && platform::dispatch::mainQueue().isCurrent()) {
        ++callsOnMainQueue_;
    }
    if (const auto failure = failures_.find(operation); failure != failures_.end()) {
        // Copied because erasing destroys the stored error; once erased, the next call succeeds.
        const auto error = failure->second;
        failures_.erase(failure);
        throw error;
    }
}

LoginAgentStatus InMemoryLoginAgent::status() {
    WexBase::UnfairLockGuard guard(lock_);
    record("status");
    return status_;
}

bool InMemoryLoginAgent::isBlockedByAdministrator() {
    WexBase::UnfairLockGuard guard(lock_);
    record("isBlockedByAdministrator");
    return blockedByAdministrator_;
}

void InMemoryLoginAgent::registerAgent() {
    WexBase::UnfairLockGuard guard(lock_);
    record("registerAgent");
    change(LoginAgentStatus::enabled);
}

void InMemoryLoginAgent::unregisterAgent() {
    WexBase::UnfairLockGuard guard(lock_);
    record("unregisterAgent");
    change(LoginAgentStatus::notRegistered);
}

void InMemoryLoginAgent::restartAgent() {
    WexBase::UnfairLockGuard guard(lock_);
    record("restartAgent");
}

void InMemoryLoginAgent::unmask() {
    WexBase::UnfairLockGuard guard(lock_);
    record("unmask");
    // Unlike AutostartAgent, which writes a fresh entry, this ends at not registered, and other
    // states stay as they are.
    if (status_ == LoginAgentStatus::requiresApproval) change(LoginAgentStatus::notRegistered);
}

} // namespace platform::loginagent

/*
 * Writes down what a client is told, under one lock, in place of sending it. send() copies the
 * configuration and user under the lock, enriches without it, then takes the lock again to append
 * the finished signal. The getters hand out copies, so a caller can examine the signals while
 * other threads go on sending.
 */
#include "platform/analytics/RecordingClient.hpp"

namespace platform::analytics {

void RecordingClient::initialize(std::shared_ptr<Configuration> configuration) {
    WexBase::UnfairLockGuard guard(lock_);
    configuration_ = std::move(configuration);
    ++initializeCount_;
}

void RecordingClient::setDefaultUser(std::string user) {
    WexBase::UnfairLockGuard guard(lock_);
    defaultUser_ = std::move(user);
}

void RecordingClient::send(const std::string& signalType, Parameters parameters, std::optional<double> floatValue,
                           std::optional<std::string> customUserID) {
    std::shared_ptr<Configuration> configuration;
    std::optional<std::string> user;
    {
        WexBase::UnfairLockGuard guard(lock_);
        configuration = configuration_;
        user = customUserID ? customUserID : defaultUser_;
    }
    if (!configuration) return;
    Signal signal{signalType, configuration->enrichedParameters(signalType, std::move(parameters), user, floatValue),
                  floatValue, user, configuration->sessionID()};
    // With several sending threads, signals stand in the order their enrichment finished, which
    // may differ from the order of the calls.
    WexBase::UnfairLockGuard guard(lock_);
    signals_.push_back(std::move(signal));
}

void RecordingClient::discardPendingSignals() {
    WexBase::UnfairLockGuard guard(lock_);
    // Only counted: signals recorded before the discard stay in signals_.
    ++discardCount_;
}

std::vector<RecordingClient::Signal> RecordingClient::signals() const {
    WexBase::UnfairLockGuard guard(lock_);
    return signals_;
}

std::shared_ptr<Configuration> RecordingClient::configuration() const {
    WexBase::UnfairLockGuard guard(lock_);
    return configuration_;
}

std::size_t RecordingClient::initializeCount() const {
    WexBase::UnfairLockGuard guard(lock_);
    return initializeCount_;
}

std::optional<std::string> RecordingClient::defaultUser() const {
    WexBase::UnfairLockGuard guard(lock_);
    return defaultUser_;
}

std::size_t RecordingClient::discardCount() const {
    WexBase::UnfairLockGuard guard(lock_);
    return discardCount_;
}

} // namespace platform::analytics

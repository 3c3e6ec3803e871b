#pragma once

// A client for tests: it keeps every call in memory and sends nothing.
// Signals are enriched as the relay client enriches them, so a test sees
// what would have been sent.

#include "platform/analytics/Client.hpp"

#include "WexBase/UnfairLock.hpp"

#include <cstddef>
#include <vector>

namespace platform::analytics {

class RecordingClient final : public Client {
public:
    struct Signal {
        std::string type;
        // With the enrichers' entries.
        Parameters parameters;
        std::optional<double> floatValue;
        // The custom user identifier, else the default user when sent.
        std::optional<std::string> user;
        std::optional<WexBase::UUID> sessionID;
    };

    void initialize(std::shared_ptr<Configuration> configuration) override;
    void setDefaultUser(std::string user) override;
    void send(const std::string& signalType, Parameters parameters, std::optional<double> floatValue = std::nullopt,
              std::optional<std::string> customUserID = std::nullopt) override;
    void discardPendingSignals() override;

    // Signals sent after initialize(); those sent before are dropped.
    std::vector<Signal> signals() const;
    std::shared_ptr<Configuration> configuration() const;
    std::size_t initializeCount() const;
    std::optional<std::string> defaultUser() const;
    std::size_t discardCount() const;

private:
    mutable WexBase::UnfairLock lock_;
    std::shared_ptr<Configuration> configuration_ WEX_GUARDED_BY(lock_);
    std::size_t initializeCount_ WEX_GUARDED_BY(lock_) = 0;
    std::optional<std::string> defaultUser_ WEX_GUARDED_BY(lock_);
    std::vector<Signal> signals_ WEX_GUARDED_BY(lock_);
    std::size_t discardCount_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace platform::analytics

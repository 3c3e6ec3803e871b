/*
 * Holds the analytics client's settings and merges enricher entries into a signal's parameters.
 * The session ID and the enricher list can be replaced after construction, so both are accessed
 * under lock_ and handed out as copies.
 */
#include "platform/analytics/Configuration.hpp"

namespace platform::analytics {

Configuration::Configuration(std::string appID, std::optional<std::string> salt, std::string baseURL,
                             std::optional<std::string> namespaceName)
    : appID_(std::move(appID)), salt_(std::move(salt)), baseURL_(std::move(baseURL)), namespace_(std::move(namespaceName)) {}

std::optional<WexBase::UUID> Configuration::sessionID() const {
    WexBase::UnfairLockGuard guard(lock_);
    return sessionID_;
}

void Configuration::setSessionID(WexBase::UUID sessionID) {
    WexBase::UnfairLockGuard guard(lock_);
    sessionID_ = sessionID;
}

// The list holds weak pointers, so the configuration keeps no enricher alive. Expired ones are
// skipped, and the strong pointers returned keep the rest alive after the lock is released.
std::vector<std::shared_ptr<SignalEnricher>> Configuration::metadataEnrichers() const {
    std::vector<std::shared_ptr<SignalEnricher>> alive;
    WexBase::UnfairLockGuard guard(lock_);
    for (const auto& enricher : enrichers_) {
        if (auto strong = enricher.lock()) alive.push_back(std::move(strong));
    }
    return alive;
}

void Configuration::setMetadataEnrichers(std::vector<std::weak_ptr<SignalEnricher>> enrichers) {
    WexBase::UnfairLockGuard guard(lock_);
    enrichers_ = std::move(enrichers);
}

Parameters Configuration::enrichedParameters(const std::string& signalType, Parameters parameters,
                                             const std::optional<std::string>& clientUser,
                                             std::optional<double> floatValue) const {
    // Called without the lock: an enricher may use the configuration.
    for (const auto& enricher : metadataEnrichers()) {
        // emplace keeps an entry already there: if the caller passed kind=headset, an enricher's
        // kind is dropped, and of two enrichers the earlier wins.
        for (auto& [key, value] : enricher->enrich(signalType, clientUser, floatValue)) {
            parameters.emplace(key, std::move(value));
        }
    }
    return parameters;
}

} // namespace platform::analytics

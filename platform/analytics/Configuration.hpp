#pragma once

// What an analytics client sends with: the application identifier, an
// optional salt and namespace, the relay's base URL (fixed when made), and
// the session identifier and metadata enrichers, which may be set at any
// time and apply to the signals sent after.
//
// An enricher adds entries to every signal's parameters (a parameter the
// signal has already keeps its value). The configuration holds enrichers
// weakly, so an owner that is its own enricher makes no cycle.
//
// THREAD SAFETY: every operation may be called from any thread.

#include "WexBase/UUID.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::analytics {

using Parameters = std::map<std::string, std::string>;

class SignalEnricher {
public:
    virtual ~SignalEnricher() = default;
    // Entries for a signal about to be sent; the arguments tell which.
    virtual Parameters enrich(const std::string& signalType, const std::optional<std::string>& clientUser,
                              std::optional<double> floatValue) = 0;
};

class Configuration {
public:
    Configuration(std::string appID, std::optional<std::string> salt, std::string baseURL,
                  std::optional<std::string> namespaceName);

    const std::string& appID() const { return appID_; }
    const std::optional<std::string>& salt() const { return salt_; }
    const std::string& baseURL() const { return baseURL_; }
    const std::optional<std::string>& namespaceName() const { return namespace_; }

    std::optional<WexBase::UUID> sessionID() const;
    void setSessionID(WexBase::UUID sessionID);

    // The enrichers still alive, in the order set.
    std::vector<std::shared_ptr<SignalEnricher>> metadataEnrichers() const;
    void setMetadataEnrichers(std::vector<std::weak_ptr<SignalEnricher>> enrichers);

    // The signal's parameters with every enricher's entries added.
    Parameters enrichedParameters(const std::string& signalType, Parameters parameters,
                                  const std::optional<std::string>& clientUser, std::optional<double> floatValue) const;

private:
    const std::string appID_;
    const std::optional<std::string> salt_;
    const std::string baseURL_;
    const std::optional<std::string> namespace_;

    mutable WexBase::UnfairLock lock_;
    std::optional<WexBase::UUID> sessionID_ WEX_GUARDED_BY(lock_);
    std::vector<std::weak_ptr<SignalEnricher>> enrichers_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::analytics

#pragma once

// The usage-analytics client: configured once from a Configuration, it sends
// named signals with string parameters for a default user. Sending is fire
// and forget: nothing is returned and no error reaches the caller.
//
// GUARANTEES (of every implementation)
// - Before initialize() every signal is dropped.
// - A signal's parameters get the configuration's enricher entries when it
//   is sent (send() calls the enrichers on the caller's thread).
// - discardPendingSignals() drops every signal not sent yet; one in flight
//   is cancelled.
// - Neither parameters nor the user identifier are ever logged.
//
//   auto configuration = std::make_shared<Configuration>(appID, std::nullopt, relayURL, std::nullopt);
//   auto client = sharedClient();
//   client->initialize(configuration);
//   configuration->setSessionID(WexBase::UUID());
//   client->setDefaultUser(userID);
//   client->send("Device Added", {{"kind", "headset"}});

#include "platform/analytics/Configuration.hpp"

#include "WexBase/SharedInstance.hpp"

#include <memory>
#include <optional>
#include <string>

namespace platform::analytics {

class Client {
public:
    virtual ~Client() = default;

    // Sends with `configuration` from now on; replaces an earlier one.
    virtual void initialize(std::shared_ptr<Configuration> configuration) = 0;
    // The user of signals sent without a custom user identifier.
    virtual void setDefaultUser(std::string user) = 0;
    virtual void send(const std::string& signalType, Parameters parameters, std::optional<double> floatValue = std::nullopt,
                      std::optional<std::string> customUserID = std::nullopt) = 0;
    virtual void discardPendingSignals() = 0;
};

// The process's client (the relay client), made on first use; tests override it.
WexBase::SharedInstance<Client>& sharedClientInstance();
inline std::shared_ptr<Client> sharedClient() { return sharedClientInstance().get(); }

} // namespace platform::analytics

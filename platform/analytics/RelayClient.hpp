#pragma once

// The analytics client of this system: each signal is one JSON POST to the
// configuration's base URL (the product's relay), sent in order from a
// bounded queue on the client's own worker.
//
// BODY: {"appID": ..., "type": <signal>, "clientUser": <user>, "sessionID":
// <UUID text, when set>, "namespace": <when set>, "floatValue": <when
// given>, "payload": {<parameters and enricher entries>}}.
//
// GUARANTEES
// - Only https base URLs are used (http only to this computer, for tests);
//   another address, or a host in the reserved .invalid domain (the
//   default relay of a build nobody configured), leaves the client
//   unconfigured: it logs one line and drops every signal, so nothing
//   leaves the computer.
// - At most maximumPendingSignals wait; a further signal drops the oldest,
//   and droppedSignalCount() counts them. While the relay cannot be reached
//   (transport error or a 5xx or 429 answer) signals wait and sending is
//   tried again after retryInterval on the client's clock; a signal the
//   relay refuses otherwise (another non-2xx status) is dropped.
// - Parameters and user identifiers are never logged.
//
// THREAD SAFETY: every operation may be called from any thread.

#include "platform/analytics/Client.hpp"

#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace platform::analytics {

struct RelayOptions {
    std::size_t maximumPendingSignals = 100;
    std::chrono::nanoseconds retryInterval = std::chrono::seconds(60);
    // Seconds a request may go without an answer.
    double requestTimeout = 30;
    // The clock of the retry timer; the steady clock when null. Copied: the holder keeps it alive.
    platform::dispatch::Clock* clock = nullptr;
};

class RelayClient final : public Client, public std::enable_shared_from_this<RelayClient> {
public:
    static std::shared_ptr<RelayClient> make(RelayOptions options = {});
    ~RelayClient() override;

    void initialize(std::shared_ptr<Configuration> configuration) override;
    void setDefaultUser(std::string user) override;
    void send(const std::string& signalType, Parameters parameters, std::optional<double> floatValue = std::nullopt,
              std::optional<std::string> customUserID = std::nullopt) override;
    void discardPendingSignals() override;

    // Whether initialize() accepted the base URL.
    bool isConfigured() const;
    // Signals dropped from the full queue since the client was made.
    std::uint64_t droppedSignalCount() const;
    // Signals waiting (not the one in flight).
    std::size_t pendingSignalCount() const;

    struct Impl;

private:
    explicit RelayClient(RelayOptions options);
    std::shared_ptr<Impl> impl_;
};

// Whether signals may go to `url`: https to a host outside .invalid, or http
// to this computer.
bool isPermittedRelayURL(const std::string& url);

} // namespace platform::analytics

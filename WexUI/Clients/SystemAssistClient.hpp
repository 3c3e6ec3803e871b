#pragma once

// The helper's client of the HUD suppression service (SystemAssist), as the
// delegate tells it that the helper ends.
//
// GUARANTEES
// - willTerminate() sends the service's one-way "willTerminate" when the
//   service runs (its bus name has an owner that passes the peer check); a
//   service that does not run is not started for it, and nothing is sent.
// - It returns within about Options::timeout whatever the service does, and
//   logs what happened in one line.
//
//   SystemAssistClient client;
//   client.willTerminate();   // at quit

#include <chrono>

namespace WexUI {

class SystemAssistClient {
public:
    struct Options {
        // Bounds the look-up of the service's owner and the connection to it.
        std::chrono::milliseconds timeout{2000};
    };

    SystemAssistClient() : SystemAssistClient(Options{}) {}
    explicit SystemAssistClient(Options options) : options_(options) {}
    virtual ~SystemAssistClient() = default;

    // The helper ends: the service may show the system's HUD again.
    virtual void willTerminate();

private:
    Options options_;
};

} // namespace WexUI

#pragma once

// What ClassicPeerAgent runs, built from its Options and owned here: the
// application delegate, which makes (on the main queue) the classic
// integration over BlueZ and the service's server, and on launch the
// accessory batteries; the server serves the classic protocol on the bus.
//
// GUARANTEES
// - The delegate is made, launched, ended and destroyed on the main queue,
//   where the server and the integration work.
// - start() launches: the listener at once, the batteries and the
//   integration on the next main-queue turn. It throws when the service
//   cannot serve.
// - stop() (and the destructor) first ends every delivery: the delegate's
//   end, then its server and integration (their bus observations and
//   handlers) and the batteries go on the main queue, and the main-queue
//   work already posted runs dry. Once it returns nothing of the runtime
//   runs on any thread. Later calls do nothing; call it off the main queue.
//
//   ClassicPeerAgent::ClassicPeerAgentRuntime runtime({.onInvalidated = exitRequest.requester()});
//   runtime.start();
//   exitRequest.wait();
//   runtime.stop();

#include "classic-service/Process/BTClassicXPCServiceAppDelegate.hpp"

#include <memory>

namespace ClassicPeerAgent {

class ClassicPeerAgentRuntime {
public:
    using Options = BTClassicXPCServiceAppDelegate::Options;

    explicit ClassicPeerAgentRuntime(Options options);
    ~ClassicPeerAgentRuntime();
    ClassicPeerAgentRuntime(const ClassicPeerAgentRuntime&) = delete;
    ClassicPeerAgentRuntime& operator=(const ClassicPeerAgentRuntime&) = delete;

    void start();
    void stop();

private:
    std::unique_ptr<BTClassicXPCServiceAppDelegate> delegate_;
};

} // namespace ClassicPeerAgent

#pragma once

// What WexIMDService runs, built in this order from its Options and owned
// here:
//   1. the server tool's folder (the installation's);
//   2. the events program's wait and callback queues;
//   3. the service, which runs one server program of the tool per request
//      (each waited for on a thread of its own) and the events program for
//      its subscribers, serving on the session bus.
//
// GUARANTEES
// - start() serves; it throws XPCError when the name is taken or there is
//   no bus.
// - stop() (and the destructor) first ends every delivery: the bus server,
//   the events program (sent SIGTERM; its end is delivered), the requests
//   running (each waits for its server, which its time limit bounds) and
//   the delayed exits. Then the service and the queues go, in reverse order
//   of construction. Once it returns nothing of the runtime calls into the
//   service or Options::exit. Later calls do nothing.
//
//   WexIMD::WexIMDServiceRuntime runtime({.exit = [&](int status) { exitRequest.request(status); }});
//   runtime.start();
//   const int status = exitRequest.wait();
//   runtime.stop();

#include "services/mobile-device-service/WexIMDService.hpp"

#include "WexIMD/Source/Runner/IMDServerRunner.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ProcessThreads.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace WexIMD {

class WexIMDServiceRuntime {
public:
    struct Options {
        // Ends the process with the status: asked for by a client, after the
        // loss of the bus, or at the CPU limit.
        std::function<void(int status)> exit;
    };

    explicit WexIMDServiceRuntime(Options options);
    ~WexIMDServiceRuntime();
    WexIMDServiceRuntime(const WexIMDServiceRuntime&) = delete;
    WexIMDServiceRuntime& operator=(const WexIMDServiceRuntime&) = delete;

    void start();
    // The CPU limit was reached: the service tells its clients, then exits.
    void handleResourceLimit();
    void stop();

private:
    // Made first, stopped last: the threads the service shares.
    platform::dispatch::ProcessThreads threads_;
    const IMDServerBundle bundle_;
    std::optional<platform::dispatch::DispatchQueue> eventsServerQueue_;
    std::optional<platform::dispatch::DispatchQueue> eventsCallbackQueue_;
    std::unique_ptr<WexIMDService> service_;
};

} // namespace WexIMD

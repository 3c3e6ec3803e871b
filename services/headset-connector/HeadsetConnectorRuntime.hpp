#pragma once

// What HeadsetConnector runs, built in this order and owned here:
//   1. the BlueZ client on the system bus (none without one);
//   2. the audio system on the sound server (BlueZ's paired devices give its
//      Bluetooth models), its object pool and hub;
//   3. the audio plug-in client over BlueZ and the sound server, and the
//      routing arbiter;
//   4. the service delegate, the service (runs on a pool of its own) and its
//      server, serving as the process's one client's instance on the main queue.
//
// GUARANTEES
// - start() serves; it throws XPCError when the instance's name cannot be
//   claimed or there is no session bus.
// - Options::exit is called with 0 when the client leaves or the bus is lost,
//   and 0.12 s after a wind-down request.
// - stop() (and the destructor) first ends every delivery: the server on
//   the main queue, the waits of the runs in progress, then the main-queue
//   work already posted; then it lets go of the service and waits up to
//   10 s for the last run to end, and closes the BlueZ client. It gives
//   false when a run still held the service after that bound (said on
//   standard error). Later calls do nothing and give true; call it off the
//   main queue.
//
//   HeadsetConnectorRuntime runtime(*assignment, {.exit = [&exitRequest](int code) { exitRequest.request(code); }});
//   runtime.start();
//   const int status = exitRequest.wait();
//   const bool ended = runtime.stop();

#include "services/headset-connector/HeadsetConnectorService.hpp"
#include "services/headset-connector/HeadsetConnectorServiceDelegate.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "platform/xpc/XPCServiceInstances.hpp"
#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include <functional>
#include <memory>
#include <stop_token>

namespace HeadsetConnector {

class HeadsetConnectorRuntime {
public:
    struct Options {
        std::function<void(int status)> exit;
    };

    HeadsetConnectorRuntime(platform::xpc::XPCServiceInstances::Assignment assignment, Options options);
    ~HeadsetConnectorRuntime();
    HeadsetConnectorRuntime(const HeadsetConnectorRuntime&) = delete;
    HeadsetConnectorRuntime& operator=(const HeadsetConnectorRuntime&) = delete;

    void start();
    [[nodiscard]] bool stop();

private:
    // Made first, stopped last: the threads the services share, the task pool among them.
    WexFoundation::RuntimeThreads threads_;
    std::stop_source runs_;
    std::shared_ptr<platform::bluetooth::BluezObjectManager> bluez_;
    HeadsetConnectorEnvironment environment_;
    std::shared_ptr<HeadsetConnectorServiceDelegate> delegate_;
    WexBase::AwaitedEnd<HeadsetConnectorService> service_;
    std::unique_ptr<platform::xpc::XPCServer> server_;
};

} // namespace HeadsetConnector

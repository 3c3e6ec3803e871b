#pragma once

// What ScreenPreviewAgent runs, built in this order and owned here:
//   1. the lock-screen framework (the Qt imitation);
//   2. the service delegate, the service with its LockScreenUI, and its
//      server, serving as the process's one client's instance on the main queue.
//
// GUARANTEES
// - start() serves; it throws XPCError when the instance's name cannot be
//   claimed or there is no session bus.
// - Options::exit is called on the main queue with 0 when the client leaves
//   or the bus is lost, 0.12 s after an invalidation request, and with 1
//   0.1 s after a failed dismissal.
// - stop() (and the destructor) ends the server's deliveries, then lets the
//   service go. Call it on the main queue; later calls do nothing.
//
//   ScreenPreviewAgentRuntime runtime(*assignment, {.exit = [&](int status) { application.exit(status); }});
//   runtime.start();
//   application.exec();

#include "services/screen-preview/QtLockScreenFramework.hpp"
#include "services/screen-preview/ScreenPreviewAgentService.hpp"
#include "services/screen-preview/ScreenPreviewAgentServiceDelegate.hpp"

#include "platform/xpc/XPCServer.hpp"
#include "platform/xpc/XPCServiceInstances.hpp"
#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include <functional>
#include <memory>

namespace ScreenPreview {

class ScreenPreviewAgentRuntime {
public:
    struct Options {
        std::function<void(int status)> exit;
        QtLockScreenFramework::Options framework{};
    };

    ScreenPreviewAgentRuntime(platform::xpc::XPCServiceInstances::Assignment assignment, Options options);
    ~ScreenPreviewAgentRuntime();
    ScreenPreviewAgentRuntime(const ScreenPreviewAgentRuntime&) = delete;
    ScreenPreviewAgentRuntime& operator=(const ScreenPreviewAgentRuntime&) = delete;

    void start();
    void stop();

private:
    // Made first, stopped last: the threads the services share, the task pool among them.
    WexFoundation::RuntimeThreads threads_;
    std::shared_ptr<QtLockScreenFramework> framework_;
    std::shared_ptr<ScreenPreviewAgentServiceDelegate> delegate_;
    std::shared_ptr<ScreenPreviewAgentService> service_;
    std::unique_ptr<platform::xpc::XPCServer> server_;
};

} // namespace ScreenPreview

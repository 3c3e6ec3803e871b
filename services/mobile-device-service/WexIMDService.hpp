#pragma once

// The mobile-device service: serves the mobile-device protocol
// (WexIMD/ServiceClient/WexIMDServiceProtocol.hpp) on the session bus under
// kWexIMDServiceName. Every request runs one server program of the server
// tool and replies with what it printed; one events program, started by the
// first subscription, feeds every subscribed client.
//
// The server tool's folder and the way a server program is run are given at
// construction, so the service itself knows nothing of lockdown.

#include "WexIMD/Source/Support/IMDError.hpp"
#include "WexIMD/Source/Support/IMDValue.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/xpc/XPCServer.hpp"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace WexIMD {

// The "serverErrorBlob" of a failed run: standard error split at line ends,
// of which the last two pieces (all of them when there are fewer than three)
// are joined with a line end; nullopt when standard error is empty.
std::optional<std::string> WexIMDServerErrorBlob(const std::string& standardError);

class WexIMDService {
public:
    // The outcome of one server run: its reply, its exit status and what it
    // wrote to standard error.
    struct ServerRun {
        IMDValue::Dictionary reply;
        int status = 0;
        std::string standardError;
    };
    // Runs one server program (name, arguments) from the tool folder and waits for it.
    using ServerRunner = std::function<ServerRun(const std::string& name, const std::vector<std::string>& arguments)>;
    // Starts the events program; lines and its end are delivered through the
    // handlers. Gives the start error, if any. A stop request ends the
    // program; its end still reaches onEnd.
    using EventsStarter = std::function<std::optional<IMDError>(std::function<void(const std::string&)> onLine,
                                                                 std::function<void(std::optional<IMDError>)> onEnd,
                                                                 std::stop_token stop)>;
    // Ends the process with the status (after the delay).
    using Exit = std::function<void(int status)>;

    WexIMDService(ServerRunner runner, EventsStarter eventsStarter, Exit exit);
    ~WexIMDService();

    // Claims the service name and starts serving; throws XPCError. Once no
    // client has been connected for kOnDemandServiceIdleTime it ends (exit 0).
    void resume(platform::xpc::XPCServer::Options options = {});

    // The CPU limit was reached: tell every connected client the uptime and
    // exit with status 24 a quarter second later.
    void handleResourceLimit();

    // Stops serving and ends the events program; then waits until its end
    // has been delivered and every request running has replied, so that
    // nothing calls into the service any more. Starts nothing after.
    void invalidate();

private:
    void registerMembers(platform::xpc::XPCExportedObject& object);
    std::optional<IMDError> startEventsServerIfNeeded();
    void forwardEventLine(const std::string& line);
    // Calls exit_(status) on the service's queue after the delay, unless invalidated first.
    void exitLater(std::chrono::milliseconds delay, int status);

    ServerRunner runner_;
    EventsStarter eventsStarter_;
    Exit exit_;
    const std::chrono::steady_clock::time_point startTime_;
    platform::dispatch::DispatchQueue queue_;

    WexBase::UnfairLock lock_;
    // Unique bus names of the connections that asked for events; names are
    // never reused, and only connected clients are ever sent anything.
    std::set<std::string> subscribed_ WEX_GUARDED_BY(lock_);
    bool eventsServerRunning_ WEX_GUARDED_BY(lock_) = false;
    std::unique_ptr<platform::xpc::XPCServer> server_ WEX_GUARDED_BY(lock_);
    WexBase::Cancellable idleObservation_ WEX_GUARDED_BY(lock_);
    bool invalidated_ WEX_GUARDED_BY(lock_) = false;
    // Request threads still running.
    int runningRequests_ WEX_GUARDED_BY(lock_) = 0;
    // Told when the events program's end was delivered or a request replied.
    std::condition_variable_any settled_;
    std::stop_source eventsStop_;
    std::vector<platform::dispatch::WorkItem> pendingExits_ WEX_GUARDED_BY(lock_);
};

} // namespace WexIMD

/*
 * Picks a server by program name from a fixed table and runs it on one IMDServerRuntime, which the
 * constructor sets up. The events server is not in the table: startEvents() starts it directly on
 * the same runtime. Both paths use server_, which stop() empties, so neither may be called after
 * stop().
 */
#include "services/server-tool/ServerToolRuntime.hpp"

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDEventsServer.hpp"
#include "WexIMD/Source/Server/IMDReplyChannel.hpp"
#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"
#include "WexIMD/Source/Server/IMDLibimobiledeviceAccess.hpp"

#include <cstdio>
#include <string_view>

namespace WexIMD {

namespace {

using ServerRun = int (*)(IMDServerRuntime&, const std::vector<std::string>&);

// IMDCompanionServerRun takes a third argument, which ServerRun has no room for; this function and
// the next fix it to false and true so that both fit the table.
int runCompanion(IMDServerRuntime& runtime, const std::vector<std::string>& arguments) {
    return IMDCompanionServerRun(runtime, arguments, false);
}

int runCompanionBattery(IMDServerRuntime& runtime, const std::vector<std::string>& arguments) {
    return IMDCompanionServerRun(runtime, arguments, true);
}

struct Server {
    std::string_view name;
    ServerRun run;
};

constexpr Server kServers[] = {
    {kWexIMDRunnerList, IMDDeviceListServerRun},
    {kWexIMDRunnerInfo, IMDDeviceInfoServerRun},
    {kWexIMDRunnerConfig, IMDConfigServerRun},
    {kWexIMDRunnerBattery, IMDBatteryServerRun},
    {kWexIMDRunnerCompanion, runCompanion},
    {kWexIMDRunnerCompanionBattery, runCompanionBattery},
    {kWexIMDRunnerWallpaper, IMDWallpaperServerRun},
    {kWexIMDRunnerPairing, IMDPairingServerRun},
};

} // namespace

ServerToolRuntime::ServerToolRuntime(Options options)
    : arguments_(std::move(options.arguments)),
      server_(std::make_unique<IMDServerRuntime>(options.name, std::make_shared<IMDLibimobiledeviceAccess>(),
                                                 IMDReplyChannel::standardOutput(),
                                                 IMDTimeoutMechanism::processAlarm)) {}

ServerToolRuntime::~ServerToolRuntime() { stop(); }

int ServerToolRuntime::run() {
    for (const auto& server : kServers) {
        if (server.name == server_->name()) return server.run(*server_, arguments_);
    }
    // Written to standard error because standard output is the reply channel.
    std::fprintf(stderr, "Invalid server name \"%s\"\n", server_->name().c_str());
    return kExitInvalidServerName;
}

int ServerToolRuntime::startEvents(std::function<void()> readerGone) {
    events_ = std::make_unique<IMDEventsServer>(std::move(readerGone));
    return events_->start(*server_);
}

void ServerToolRuntime::stop() {
    // An empty server_ marks a runtime already stopped, as when the destructor runs after an
    // explicit stop().
    if (!server_) return;
    // The events server was started on *server_, so it goes while that still exists; the threads
    // stop once both are gone.
    events_.reset();
    server_->stopTimeoutClock();
    server_.reset();
    threads_.stop();
}

} // namespace WexIMD

// imdrunner: the mobile-device server tool. It is installed under one program
// name per server and runs the server its program name selects, with its own
// arguments; that server's result is the exit status.

#include "WexIMD/Source/Interfaces/IMDConstants.hpp"
#include "WexIMD/Source/Server/IMDRunnerImplementation.hpp"
#include "WexIMD/Source/Server/IMDServers.hpp"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The tool's own failures.
constexpr int kExitUnreadableServerName = 111;
constexpr int kExitInvalidServerName = 123;

int runEvents(int argc, char** argv) {
    WexIMD::IMDEventsServerMain(argc, argv);
}

struct Server {
    const char* name;
    int (*main)(int, char**);
};

} // namespace

int main(int argc, char** argv) {
    const std::string name = WexIMD::IMDRunnerName();
    if (name.empty()) {
        std::fputs("FATAL: Unable to read server name\n", stderr);
        return kExitUnreadableServerName;
    }
    static const Server servers[] = {
        {WexIMD::kWexIMDRunnerList, WexIMD::IMDDeviceListServerMain},
        {WexIMD::kWexIMDRunnerInfo, WexIMD::IMDDeviceInfoServerMain},
        {WexIMD::kWexIMDRunnerConfig, WexIMD::IMDConfigServerMain},
        {WexIMD::kWexIMDRunnerBattery, WexIMD::IMDBatteryServerMain},
        {WexIMD::kWexIMDRunnerCompanion, WexIMD::IMDCompanionServerMain},
        {WexIMD::kWexIMDRunnerCompanionBattery, WexIMD::IMDCompanionBatteryServerMain},
        {WexIMD::kWexIMDRunnerWallpaper, WexIMD::IMDWallpaperServerMain},
        {WexIMD::kWexIMDRunnerPairing, WexIMD::IMDPairingServerMain},
        {WexIMD::kWexIMDRunnerEvents, runEvents},
    };
    for (const auto& server : servers) {
        if (name == server.name) {
            return server.main(argc, argv);
        }
    }
    std::fprintf(stderr, "Invalid server name \"%s\"\n", name.c_str());
    return kExitInvalidServerName;
}

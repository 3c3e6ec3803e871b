// A stand-in for the helper in tests of the settings application: it takes
// the helper's bus name, announces DashboardMenuExtraInstalled as a helper
// without a tray does at start, and records each shellAppWillRestartHelper
// it is told, one line per message, then quits on SIGTERM (the helper's
// silent quit) with the status it was given.
//
//   WexloStubHelper <record file> <exit status: 0 or 90>

#include "WexFoundation/Host/WexloProcess.hpp"

#include "platform/xpc/BusServiceAddress.hpp"
#include "platform/xpc/Transport.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <record file> <exit status>\n", argv[0]);
        return 2;
    }
    const std::string record = argv[1];
    const int status = std::atoi(argv[2]);

    sigset_t quit;
    sigemptyset(&quit);
    sigaddset(&quit, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &quit, nullptr);

    const auto transport = platform::xpc::Transport::sessionBus();
    transport->exportObject(platform::xpc::kServiceObjectPath, [record](platform::xpc::IncomingMessage message) {
        if (message.member == "shellAppWillRestartHelper") std::ofstream(record, std::ios::app) << message.member << "\n";
    });
    transport->requestName(WexFoundation::kHelperAppBundleID());
    transport->emitSignal(platform::xpc::kServiceObjectPath, "DashboardMenuExtraInstalled");

    int signal = 0;
    sigwait(&quit, &signal);
    transport->close();
    return status;
}

// wexlo-widgets: the widget host. Without arguments it runs headless: it
// serves its bus members and keeps the stored widgets' timelines (and their
// cached last entries) fresh until SIGTERM or SIGINT, then ends in order
// with status 0.
//
// wexlo-widgets --dump <kind> <family> [--config JSON]: builds the widget
// host's runtime, asks the widget for its timeline (through the helper, as
// the placed widget would) and prints its entry and reload policy as one
// JSON object. Ends with status 2 and a message for bad arguments.

#include "WexloWidgetKitExtension/Host/WidgetDump.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHost.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexUI/WexUILog.hpp"
#include "platform/paths/Paths.hpp"

#include "WexBase/ValueJSON.hpp"

#include <csignal>
#include <iostream>
#include <string>
#include <vector>

namespace {

int runHeadless() {
    using namespace WexloWidgetKitExtension;
    // Blocked before any thread starts, so every thread inherits the mask
    // and only sigwait() below takes the signals.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    WidgetHostRuntime runtime;
    {
        WidgetHost host({.storeFile = platform::paths::configDirectory() / "widgets.json",
                         .cacheFolder = platform::paths::cacheDirectory() / "widgets",
                         .serviceAddress = WidgetHostService::address(),
                         .helperAddress = platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()),
                         .log = WexUI::WexUILog::modernWidget()});
        int signal = 0;
        sigwait(&stopSignals, &signal);
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    using namespace WexloWidgetKitExtension;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return runHeadless();
    if (arguments[0] != "--dump") {
        std::cerr << "usage: wexlo-widgets [--dump <kind> <family> [--config JSON]]\n";
        return 2;
    }
    try {
        const auto request = WidgetDumpRequest::parse({arguments.begin() + 1, arguments.end()});
        WidgetHostRuntime runtime;
        std::cout << WexBase::ValueJSON::write(dumpWidget(request), {WexBase::JSONWriteOptions::Layout::pretty}) << std::endl;
    } catch (const WidgetDumpError& error) {
        std::cerr << "wexlo-widgets: " << error.errorDescription() << '\n';
        return 2;
    }
    return 0;
}

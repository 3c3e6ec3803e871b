// wexlo-widgets: the widget host. Without arguments it runs headless: it
// serves its bus members and keeps the stored widgets' timelines (and their
// cached last entries) fresh until SIGTERM or SIGINT, then ends in order
// with status 0.
//
// wexlo-widgets --dump <kind> <family> [--config JSON]: builds the widget
// host's runtime, asks the widget for its timeline (through the helper, as
// the placed widget would), prints its entry and reload policy as one JSON
// object and writes the entry's view, drawn offscreen, to
// "<kind>-<family>.png" in the working folder (the JSON's "image"). Ends
// with status 2 and a message for bad arguments, 1 when the picture cannot
// be written.

#include "WexloWidgetKitExtension/Host/WidgetDump.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHost.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"
#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexUI/WexUILog.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/ui/UiApplication.hpp"

#include "WexBase/ValueJSON.hpp"

#include <QImage>
#include <QQuickWindow>

#include <csignal>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

namespace {

using namespace WexloWidgetKitExtension;

WidgetHost::Options hostOptions() {
    return {.storeFile = platform::paths::configDirectory() / "widgets.json",
            .cacheFolder = platform::paths::cacheDirectory() / "widgets",
            .serviceAddress = WidgetHostService::address(),
            .helperAddress = platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()),
            .log = WexUI::WexUILog::modernWidget()};
}

// Blocked before any thread starts, so every thread inherits the mask and
// only sigwait() takes the signals.
sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

int runHeadless() {
    const sigset_t stopSignals = blockStopSignals();
    WidgetHostRuntime runtime;
    {
        WidgetHost host(hostOptions());
        int signal = 0;
        sigwait(&stopSignals, &signal);
    }
    return 0;
}

int runDump(const std::vector<std::string>& arguments, int& argc, char** argv) {
    const auto request = WidgetDumpRequest::parse(arguments);
    // The picture is drawn offscreen by the software renderer, display or not.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    platform::ui::UiApplication application(argc, argv);
    WidgetHostRuntime runtime;
    const auto loaded = loadWidgetTimeline(request.kind, *widgetFamily(request.family), request.configuration);
    auto value = *dumpValue(request, loaded).dictionaryValue();
    const auto image = std::filesystem::absolute(request.kind + "-" + request.family + ".png");
    WidgetView view({});
    view.show(loaded.rootView);
    const QImage picture = view.render();
    if (picture.isNull() || !picture.save(QString::fromStdString(image.string()), "PNG")) {
        std::cerr << "wexlo-widgets: cannot write " << image << '\n';
        return 1;
    }
    value.set("image", image.string());
    std::cout << WexBase::ValueJSON::write(value, {WexBase::JSONWriteOptions::Layout::pretty}) << std::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return runHeadless();
    if (arguments[0] != "--dump") {
        std::cerr << "usage: wexlo-widgets [--dump <kind> <family> [--config JSON]]\n";
        return 2;
    }
    try {
        return runDump({arguments.begin() + 1, arguments.end()}, argc, argv);
    } catch (const WidgetDumpError& error) {
        std::cerr << "wexlo-widgets: " << error.errorDescription() << '\n';
        return 2;
    }
}

// wexlo-widgets: the widget host. Without arguments it keeps the stored
// widgets' timelines (and their cached last entries) fresh, re-checks them
// when the computer wakes (logind's PrepareForSleep(false)), and serves its
// bus members until SIGTERM or SIGINT, then ends in order with status 0.
// Where a display is announced (WAYLAND_DISPLAY or DISPLAY) it also shows
// each stored widget in a desktop window; without one it runs headless.
//
// Without a session bus (or with one that refuses its name) the host cannot
// serve: it says so on one line and ends with status 1.
//
// wexlo-widgets --dump <kind> <family> [--config JSON]: builds the widget
// host's runtime, asks the widget for its timeline (through the helper, as
// the placed widget would), prints its entry and reload policy as one JSON
// object and writes the entry's view, drawn offscreen, to
// "<kind>-<family>.png" in the working folder (the JSON's "image"). Ends
// with status 2 and a message for bad arguments, 1 when the picture cannot
// be written.

#include "WexloWidgetKitExtension/Host/FocusFilterFollower.hpp"
#include "WexloWidgetKitExtension/Host/WidgetDump.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHost.hpp"
#include "WexloWidgetKitExtension/Host/WidgetHostRuntime.hpp"
#include "WexloWidgetKitExtension/Views/WidgetDesktopHost.hpp"
#include "WexloWidgetKitExtension/Views/WidgetView.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexUI/WexUILog.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/posix/StatusLine.hpp"
#include "platform/session/SystemSession.hpp"
#include "platform/ui/UiApplication.hpp"
#include "platform/xpc/XPCError.hpp"

#include "WexBase/ValueJSON.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QQuickWindow>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace WexloWidgetKitExtension;

// logind's events arrive on sessionEvents, which outlives the host.
WidgetHost::Options hostOptions(const platform::dispatch::DispatchQueue& sessionEvents) {
    return {.storeFile = platform::paths::configDirectory() / "widgets.json",
            .cacheFolder = platform::paths::cacheDirectory() / "widgets",
            .serviceAddress = WidgetHostService::address(),
            .helperAddress = platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()),
            .log = WexUI::WexUILog::modernWidget(),
            .session = platform::session::SystemSession::make(&sessionEvents)};
}

// The desktop has no Focus: the focus filter follows Do Not Disturb while
// the host runs (its own reading of the session, on sessionEvents).
struct FocusFilterFollowing {
    explicit FocusFilterFollowing(const platform::dispatch::DispatchQueue& sessionEvents)
        : doNotDisturb(platform::session::SystemSession::make(&sessionEvents)),
          follower(doNotDisturb, {.suite = WexFoundation::wexloGroupDefaults()}) {
        doNotDisturb.start();
    }
    WexCore::DNDMonitor doNotDisturb;
    FocusFilterFollower follower;
};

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

// The host could not serve on the session bus: one line, status 1.
int cannotServe(const platform::xpc::XPCError& error) {
    platform::posix::writeStatusLine("wexlo-widgets", "cannot serve the widgets: " + error.errorDescription());
    return 1;
}

int runHeadless() {
    const sigset_t stopSignals = blockStopSignals();
    WidgetHostRuntime runtime;
    const platform::dispatch::DispatchQueue sessionEvents("WidgetHostSession");
    try {
        FocusFilterFollowing focusFilter(sessionEvents);
        WidgetHost host(hostOptions(sessionEvents));
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const platform::xpc::XPCError& error) {
        return cannotServe(error);
    }
    return 0;
}

int runOnDesktop(int& argc, char** argv) {
    const sigset_t stopSignals = blockStopSignals();
    // Small still pictures: the software renderer, no GPU context per window.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    platform::ui::UiApplication application(argc, argv);
    QGuiApplication::setQuitOnLastWindowClosed(false);
    // A signal quits the event loop; the host and the runtime then end in order.
    std::atomic<bool> signalled = false;
    std::thread signalWaiter([stopSignals, &signalled] {
        int signal = 0;
        sigwait(&stopSignals, &signal);
        signalled = true;
        platform::dispatch::postToMain([] { QCoreApplication::quit(); });
    });
    WidgetHostRuntime runtime;
    const platform::dispatch::DispatchQueue sessionEvents("WidgetHostSession");
    int status = 0;
    {
        FocusFilterFollowing focusFilter(sessionEvents);
        std::unique_ptr<WidgetDesktopHost> host;
        try {
            host = std::make_unique<WidgetDesktopHost>(hostOptions(sessionEvents));
        } catch (const platform::xpc::XPCError& error) {
            status = cannotServe(error);
        }
        if (host) application.exec();
        host.reset();
    }
    // The loop may also end without a signal (the session ends, or it never
    // ran): wake the waiter.
    if (!signalled) pthread_kill(signalWaiter.native_handle(), SIGTERM);
    signalWaiter.join();
    return status;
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

bool hasAnnouncedDisplay() {
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value && *value;
    };
    return set("WAYLAND_DISPLAY") || set("DISPLAY");
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) return hasAnnouncedDisplay() ? runOnDesktop(argc, argv) : runHeadless();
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

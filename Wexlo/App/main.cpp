// Wexlo: the settings application. Its entry returns at once for the
// obsolete widget arguments, before any Qt object exists. Otherwise one
// instance per session serves the settings application's name on the
// session bus; a later one hands its link (its first argument that is no
// option, as the desktop entry's %u gives it) to that instance, or without a
// link asks it to reopen (its windows forward, the helper started when it
// does not run), and ends. Without a display it says so and ends.
// The first instance builds its runtime (SettingsAppRuntime), launches the
// delegate on the main queue and opens its own link there.
//
// Exit statuses: 0 (widget arguments, the last window closed, SIGTERM or
// SIGINT, a link or a reopen handed to the running instance), 1 (the running
// instance refused the link or could not be reached, there is no session
// bus to start on, no display to show windows on, or the session bus closed).

// Before any Qt header: Qt's "signals" macro would rename its parameter.
#include "platform/posix/ExitRequest.hpp"

#include "Wexlo/App/DeepLinkHandler.hpp"
#include "Wexlo/App/LaunchLog.hpp"
#include "Wexlo/App/SettingsAppInstance.hpp"
#include "Wexlo/App/SettingsAppRuntime.hpp"
#include "Wexlo/App/WXPreferencesApplication.hpp"

#include "WexUI/Qt/ApplicationSetup.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/StatusLine.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "platform/xpc/XPCError.hpp"

#include <QCoreApplication>

#include <csignal>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

void say(std::string_view line) { platform::posix::writeStatusLine("Wexlo", line); }

bool isWidgetCommand(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument(argv[index]);
        if (argument == "--widgetConfigs" || argument == "--widgetReload") return true;
    }
    return false;
}

// The first argument that is no option; "-Name value" sets a default, so
// its value is no link either.
std::optional<std::string> linkArgument(int argc, char** argv) {
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument(argv[index]);
        if (argument.empty()) continue;
        if (argument[0] != '-') return std::string(argument);
        if (argument.size() >= 2 && argument[1] != '-') ++index;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const auto& launchLog = Wexlo::LaunchLog();
    launchLog.debug("It's alive!");
    if (isWidgetCommand(argc, argv)) {
        launchLog.debug("Launched for widget command, which is no longer supported, just exiting with status of zero");
        return 0;
    }
    // Linux runs a package where it was installed: there is no translocated copy to repair.
    if (platform::defaults::Defaults::standard().boolForKey("WMDisableAppTranslocationHandling").value_or(false)) {
        launchLog.debug("App translocation handling disabled by flag, skipping");
    } else {
        launchLog.debug("App is not translocated, proceeding as usual");
    }

    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitSignals({SIGTERM, SIGINT});
    const auto link = linkArgument(argc, argv);

    Wexlo::WXPreferencesApplication application(argc, argv);
    WexUI::prepareApplication(application.application());

    // Links from later instances reach the runtime's handler on the main
    // queue, while the runtime runs (set and cleared on the main thread).
    Wexlo::SettingsAppRuntime* linkTarget = nullptr;
    std::unique_ptr<Wexlo::SettingsAppInstance> instance;
    try {
        instance = Wexlo::SettingsAppInstance::serve(
            {.openURL =
                 [&linkTarget](std::string url) {
                     say("A link from another instance");
                     platform::dispatch::postToMain([&linkTarget, url = std::move(url)] {
                         if (linkTarget) linkTarget->deepLinks().handleURLEvent(url);
                     });
                 },
             .reopen =
                 [&linkTarget] {
                     say("Reopened by another instance");
                     platform::dispatch::postToMain([&linkTarget] {
                         if (linkTarget) linkTarget->delegate().applicationShouldHandleReopen();
                     });
                 },
             // The session ended: like any client of its bus, the application ends with it.
             .busLost =
                 [] {
                     say("The session bus closed: ending");
                     platform::dispatch::postToMain([] { QCoreApplication::exit(1); });
                 }},
            {});
        if (!instance) {
            if (!link) {
                std::string why;
                if (Wexlo::SettingsAppInstance::reopen({}, &why) == Wexlo::SettingsAppInstance::Forwarding::forwarded) {
                    say("Wexlo already runs: its windows come forward");
                    return 0;
                }
                say("The running instance did not reopen: " + why);
                return 1;
            }
            std::string why;
            const auto forwarding = Wexlo::SettingsAppInstance::forward(*link, {}, &why);
            if (forwarding == Wexlo::SettingsAppInstance::Forwarding::forwarded) {
                say("Handed the link to the running instance");
                return 0;
            }
            say("The running instance did not take the link: " + why);
            return 1;
        }
    } catch (const platform::xpc::XPCError& error) {
        say("Running without the session bus (" + error.errorDescription() + "): links from other instances open new ones");
    }

    // Qt fell back to the offscreen platform: no window would reach a screen.
    if (application.application().foundNoDisplay()) {
        if (instance) instance->invalidate();
        say("No display: the settings application shows its windows on a desktop, and DISPLAY and WAYLAND_DISPLAY "
            "name none that answers");
        WexFoundation::DiskLog::flush();
        return 1;
    }

    int status = 0;
    {
        // The runtime reaches the helper's installation through the session
        // bus: without one it cannot start, and says so.
        std::unique_ptr<Wexlo::SettingsAppRuntime> made;
        try {
            made = std::make_unique<Wexlo::SettingsAppRuntime>(Wexlo::SettingsAppRuntime::Options{
                .alerts = platform::ui::makeMessageBoxAlertPresenter(), .application = &application});
        } catch (const platform::xpc::XPCError& error) {
            say("Cannot start without the session bus: " + error.errorDescription());
            WexFoundation::DiskLog::flush();
            return 1;
        }
        Wexlo::SettingsAppRuntime& runtime = *made;
        linkTarget = &runtime;
        application.setDelegate(&runtime.delegate());
        exitSignals.watch([](int) { platform::dispatch::postToMain([] { QCoreApplication::exit(0); }); });
        platform::dispatch::postToMain([&runtime] { runtime.launch(); });
        if (link) platform::dispatch::postToMain([&runtime, url = *link] { runtime.deepLinks().handleURLEvent(url); });
        status = application.exec();
        // No link reaches the runtime once it stops.
        if (instance) instance->invalidate();
        linkTarget = nullptr;
        runtime.stop();
    }
    WexFoundation::DiskLog::flush();
    return status;
}

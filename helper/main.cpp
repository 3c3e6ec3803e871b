// WexloHelper: the helper application, started by the user's unit (which
// sets WEXLOHELPER_LAUNCH_CONTEXT=launchAgent) or by 'make run'. Its runtime
// (WexloHelperRuntime) builds the services coordinator with the device feeds
// and the application delegate; the delegate's launch gate decides whether
// it runs. On a desktop with a tray, the tray icon lists the live devices.
// Standard error says what each source does, each device event and why the
// helper ends, and carries errors; log lines go to the journal and the disk
// log, and to standard error too with --verbose (or WEXLO_VERBOSE set).
//
// Exit statuses: 0 (quit, disabled, refused launch context, helper's name
// held by another process, SIGTERM or SIGINT), 90 (Restart: the user manager
// starts it again; outside it, the helper executes itself again), 1 (the
// name cannot be served for another reason, or the session bus went away),
// 2 (a replay file that cannot be read).

#include "helper/App/HelperLaunchContext.hpp"
#include "helper/Advisories/HelperAdvisories.hpp"
#include "helper/App/HelperLifecycleLog.hpp"
#include "helper/HostSwap/HelperHostSwap.hpp"
#include "helper/Tray/HelperTray.hpp"
#include "helper/Tray/TrayDisplayControls.hpp"
#include "helper/Tray/TrayDeviceModel.hpp"
#include "helper/Tray/TrayUpdateEntry.hpp"
#include "helper/Runtime/WexloHelperRuntime.hpp"

#include "WexUI/Qt/ApplicationSetup.hpp"
#include "WexUI/Updates/DashboardAppUpdateManager.hpp"
#include "WexCore/Feeds/DeviceFeedEvent.hpp"
#include "WexCore/Preferences/ActionIdentifiers.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/bluetooth/le/ReplayFormat.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/identity/ExecutableIdentity.hpp"
#include "platform/log/Logger.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/ExitRequest.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/posix/StatusLine.hpp"
#include "platform/ui/UiApplication.hpp"

#include <QCoreApplication>
#include <QGuiApplication>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// How long a signal waits for the runtime's stop before the process ends without it.
constexpr std::chrono::seconds kSignalStopBound{30};

void say(std::string_view line) { platform::posix::writeStatusLine("WexloHelper", line); }

void sayEvent(const WexCore::DeviceFeedEvent& event) {
    const auto& device = event.device();
    say(std::string(WexCore::name(event.feed)) + " " + std::string(WexCore::name(event.event)) + ": " + device.name.value_or("") +
        " (" + device.id + ")");
}

// The tray and the rows it lists, bound to the live devices store on the main queue.
struct Tray {
    WexloHelper::TrayDeviceModel devices;
    std::unique_ptr<WexloHelper::HelperTray> icon;
    // Its entries live in the icon's menu: it goes first.
    std::unique_ptr<WexloHelper::TrayDisplayControls> display;
    // The advisory of this computer's radios, first in the icon's menu.
    WexBase::Cancellable advisoryObservation;
};

// Restart outside the user manager: the program installed at the path this
// one was started from (an upgrade's, when it was replaced), as the unit
// would start it.
void restartOutsideUserManager(char** argv) {
    if (std::getenv("INVOCATION_ID")) return;
    std::vector<std::string> arguments;
    for (char** argument = argv; *argument; ++argument) arguments.emplace_back(*argument);
    try {
        platform::posix::setEnvironmentVariable("WEXLOHELPER_LAUNCH_CONTEXT", "launchAgent");
        platform::posix::replaceProgram(platform::posix::currentProgramPath(), arguments);
    } catch (const platform::posix::PosixError& error) {
        say("cannot start again: " + std::string(std::strerror(error.code())));
    }
}

// What --replay FILE asks for: no replay without the option, else the
// replay read from the file; unreadable when the file is missing, cannot be
// read or is no replay (said).
struct ReplayOption {
    bool readable = true;
    std::optional<WexCore::DeviceFeedsHost::Replay> replay{};
};

ReplayOption replayOption(int argc, char** argv) {
    namespace le = platform::bluetooth::le;
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) != "--replay") continue;
        if (i + 1 == argc) {
            say("--replay needs a file");
            return {.readable = false};
        }
        const std::string path = argv[i + 1];
        std::ifstream file(path);
        if (!file) {
            say("cannot open the replay " + path);
            return {.readable = false};
        }
        try {
            return {.replay = WexCore::DeviceFeedsHost::Replay{.lines = le::parseReplay(file, path), .name = path}};
        } catch (const le::ReplayFormatError& error) {
            say(error.errorDescription());
            return {.readable = false};
        }
    }
    return {};
}

} // namespace

int main(int argc, char** argv) {
    // --verbose puts the log lines back on standard error, for this process
    // and the ones it starts (set before any other thread exists).
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--verbose") platform::posix::setEnvironmentVariable("WEXLO_VERBOSE", "1");
    }
    platform::log::rereadEnvironment();
    // SIGTERM and SIGINT are blocked before any other thread exists.
    platform::posix::ExitRequest exitSignals({SIGTERM, SIGINT});
    auto replay = replayOption(argc, argv);
    if (!replay.readable) return 2;
    const auto launchContext =
        WexloHelper::readHelperLaunchContext(WexloHelper::helperLifecycleLog().prefixed("LaunchContext"));

    platform::ui::UiApplication application(argc, argv);
    WexUI::prepareApplication(application);
    // The helper ends when its runtime ends it, never because its last
    // window (the devices list, an alert) closed.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (!application.hasDisplay()) {
        say("No display: running without tray, windows or alerts; device feeds, bus services and scripting are up");
    }

    // The end: the runtime stops on a thread of its own while the Qt loop
    // serves the main queue it waits for, then the loop ends with the status.
    // Only the stopper's own item ends the loop for good (`stopped`): a loop
    // that ended before (a dialog, the last window closing) runs again.
    WexloHelper::WexloHelperRuntime* runtime = nullptr;
    std::atomic<bool> ending = false;
    std::atomic<bool> ended = true;
    bool stopped = false;
    std::jthread stopper;
    std::promise<void> stopFinished;
    const std::shared_future<void> stopDone = stopFinished.get_future().share();
    const auto exitProcess = [&](int status) {
        if (ending.exchange(true)) return;
        stopper = std::jthread([&, status] {
            ended = runtime->stop();
            platform::dispatch::postToMain([&stopped, status] {
                stopped = true;
                QCoreApplication::exit(status);
            });
        });
    };

    int status = 0;
    // Outlives the runtime: events it posted still find it.
    Tray tray;
    // Set once the runtime is made; the tray appears only once it serves.
    std::function<void()> showTray;
    {
        WexloHelper::WexloHelperRuntime helper({
            .launchContext = launchContext,
            .replay = std::move(replay.replay),
            .alerts = application.hasDisplay() ? platform::ui::makeMessageBoxAlertPresenter() : nullptr,
            .say = say,
            .print = sayEvent,
            .exitProcess = exitProcess,
            .widgetHost = platform::identity::productExecutableFolder("WexloWidgetKitExtension") / "wexlo-widgets",
            .showsWindows = application.hasDisplay(),
            // A helper that ends because another one runs never shows an
            // icon: a second one would flash in the tray before it ends.
            .nowServing = [&] { platform::dispatch::postToMain([&] { if (!ending && showTray) showTray(); }); },
        });
        runtime = &helper;
        tray.devices.bind(helper.liveDevices());
        tray.devices.setNaming(helper.trayDeviceNaming());
        // The other computers' entries follow Host Swap on the main queue,
        // read there while the runtime lives (ending is set there first).
        const auto showComputers = [&] {
            if (!ending && tray.icon) tray.icon->showComputers(helper.hostSwap().computers());
        };
        const auto computersObservation = helper.hostSwap().observeComputers(
            [showComputers] { platform::dispatch::postToMain(showComputers); });
        // The transfers under way, as rows before the devices (main queue).
        const auto transfersObservation = helper.hostSwap().observeTransfers([&] {
            const auto transfers = ending || !tray.icon ? nullptr : helper.hostSwap().transfers();
            if (transfers) tray.icon->showTransfers(transfers->transfers());
        });
        showTray = [&, showComputers] {
            if (application.hasDisplay()) {
                // Once the end has begun the delegate is left alone.
                tray.icon = WexloHelper::HelperTray::make({
                    .openSettings = [&] { if (!ending) helper.delegate().launchParentApp(); },
                    // Actions run on the main queue, which the menu's click is not on.
                    .toggleDesktopWidgets =
                        [&] {
                            platform::dispatch::postToMain([&] {
                                if (!ending) helper.runAction(WexCore::ActionIdentifier::showDesktopWidgets);
                            });
                        },
                    .showHelp = [&] { if (!ending) helper.delegate().showHelp(); },
                    .quit = [&] { if (!ending) helper.delegate().terminate(); },
                    .openReleasePage = [&] { if (!ending) helper.updateAnnouncements()->openReleasePage(); },
                    .wakeUp = [&](const std::string& computer) { if (!ending) helper.hostSwap().wakeUp(computer); },
                    .transferDestinations = [&] {
                        return ending ? std::vector<std::pair<std::string, std::string>>{} : helper.hostSwapDestinations();
                    },
                    .noTransferDestinationReason = [&] { return ending ? std::string() : helper.noHostSwapDestinationReason(); },
                    .transfer = [&](const WexFoundation::Device& device, const std::string& to) {
                        if (!ending) helper.transferToComputer(device, to);
                    },
                    .cancelTransfer = [&](const std::string& id) {
                        platform::dispatch::postToMain([&, id] {
                            if (const auto transfers = ending ? nullptr : helper.hostSwap().transfers()) transfers->cancel(id);
                        });
                    },
                    .answerComparison = [&](const std::string& id, bool accepted) {
                        platform::dispatch::postToMain([&, id, accepted] {
                            if (const auto transfers = ending ? nullptr : helper.hostSwap().transfers())
                                (void)transfers->answerNumericComparison(id, accepted);
                        });
                    },
                }, tray.devices);
                if (tray.icon) {
                    WexloHelper::bindTrayUpdateEntry(*tray.icon, helper.updateAnnouncements());
                    tray.display = std::make_unique<WexloHelper::TrayDisplayControls>(*tray.icon, helper.displayFeatures());
                    tray.advisoryObservation = helper.advisories().observeAdvisory([&](const auto& advisory) {
                        if (!ending && tray.icon) tray.icon->showAdvisory(advisory);
                    });
                    showComputers();
                }
                if (!tray.icon) say("No system tray: running without tray icon; device feeds, bus services and scripting are up");
            }
            // The onboarding waits for this; without a tray it is told as the helper serves.
            helper.menuExtraShown();
            // Read once: after onboarding the device list shows.
            if (helper.takeOnboardingDashboardRequest() && tray.icon) tray.icon->showDashboard();
        };
        // The watcher keeps its own handle on the stop's end: a signal taken
        // as main returns still waits on it after main's locals are gone.
        exitSignals.watch([&, stopDone](int) {
            // Once the end has begun (on the main queue too) the delegate is left alone.
            platform::dispatch::postToMain([&] {
                if (!ending) helper.delegate().terminateOnSignal();
            });
            // A signal always ends the process: a stop that outlasts its
            // bound (a fault) is said, and the process ends without it.
            if (stopDone.wait_for(kSignalStopBound) == std::future_status::ready) return;
            say("the stop did not end within " + std::to_string(kSignalStopBound.count()) + " s of the signal: ending now");
            WexFoundation::DiskLog::flush();
            std::fflush(nullptr);
            _exit(0);
        });
        platform::dispatch::postToMain([&helper] { helper.launch(); });
        status = application.exec();
        while (!stopped) {
            // The loop ended before the runtime had stopped (the desktop's
            // session manager quit the application, or it ended while the
            // stop was under way): it serves the main queue again until the
            // stop has ended it; one that had not begun begins as on SIGTERM.
            if (!ending) platform::dispatch::postToMain([&helper] { helper.delegate().terminateOnSignal(); });
            status = application.exec();
        }
        stopper.join();
        stopFinished.set_value();
        // Its actions reach the runtime, which ends with this scope.
        tray.advisoryObservation.cancel();
        tray.display.reset();
        tray.icon.reset();
        showTray = nullptr;
        if (!ended) {
            // A fault, said on standard error: a worker still held the mobile
            // devices controller after the stop's bound. exit() must not take
            // down what that thread uses.
            WexFoundation::DiskLog::flush();
            std::fflush(nullptr);
            _exit(status);
        }
    }
    WexFoundation::DiskLog::flush();
    if (status == WexloHelper::HelperAppDelegate::restartExitStatus) restartOutsideUserManager(argv);
    return status;
}

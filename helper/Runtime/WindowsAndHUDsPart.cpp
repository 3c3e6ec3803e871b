/*
 * Ties the desktop widgets, the battery-alert window and the HUDs to the parts made before them,
 * and registers the helper's actions over all of these. Changes in the now-playing and live-device
 * publishers become timeline reloads, while the widget host runs as a child process that is
 * started and checked on the main queue. Code that waits for that host has to run off the main
 * queue, because the main queue does the work being waited for. Shutdown comes in two steps:
 * stopWidgetHost() ends the reloads and the child, and stop() ends the reloads and the HUDs.
 */
#include "helper/Runtime/WindowsAndHUDsPart.hpp"

#include "helper/NowPlaying/HelperNowPlaying.hpp"
#include "helper/Widgets/BatteriesWidgetReloads.hpp"
#include "helper/Widgets/HelperDesktopWidgets.hpp"
#include "helper/Widgets/NowPlayingWidgetReloads.hpp"
#include "helper/Widgets/StoredDesktopWidgets.hpp"
#include "helper/Widgets/WidgetHostChild.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexUI/Alerts/BatteryAlertsEditor.hpp"
#include "WexUI/Coordinator/HelperActions.hpp"
#include "WexUI/Launch/SettingsAppLauncher.hpp"
#include "WexUI/Qt/NowPlayingHUDWindow.hpp"
#include "WexUI/Shell/ChronoCacheCleaner.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"
#include "WexUI/Widgets/WidgetKitTimelineDescriptor.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/xpc/XPCNameHolder.hpp"

#include <chrono>
#include <future>
#include <thread>

namespace WexloHelper {

namespace {

using namespace std::chrono_literals;

// Starts the host on the main thread when it has not run yet or has ended,
// as at launch (its end with the helper follows that thread); whether it
// runs. Off the main queue.
bool ensureRunningFromMain(const std::shared_ptr<WidgetHostChild>& host) {
    // Shared with the posted block, because the wait below may give up first; the block can then
    // still set the value on a live promise.
    auto running = std::make_shared<std::promise<bool>>();
    auto answer = running->get_future();
    platform::dispatch::postToMain([host, running] { running->set_value(host->ensureRunning()); });
    // A main queue that does not answer within 10 s counts as not running, though the block stays
    // queued and may still start the host later. Called on the main queue, this would wait for a
    // block that cannot run until it returns.
    return answer.wait_for(10s) == std::future_status::ready && answer.get();
}

} // namespace

// Keeps references to the earlier parts rather than copies, so they have to outlive this one.
WindowsAndHUDsPart::WindowsAndHUDsPart(FeedsAndStorePart& feedsAndStore, AudioAndKeysPart& audioAndKeys,
                                       DeviceChangeConsumersPart& deviceChanges, HelperNowPlaying& nowPlaying,
                                       Options options)
    : feedsAndStore_(feedsAndStore), audioAndKeys_(audioAndKeys), coordinator_(deviceChanges.coordinator()),
      showsWindows_(options.showsWindows), showHostSwapPicker_(std::move(options.showHostSwapPicker)),
      // The Now Playing HUD's window is made at its first show on the main queue.
      hud_(coordinator_.actionHUD(), nowPlaying.center(), std::make_shared<WexUI::NowPlayingHUDWindowPresenter>(),
           feedsAndStore.stores().preferences) {
    // An empty path leaves widgetHost_ null, which the methods below test for. The child is only
    // described here; starting it is left to startWidgetHost(), widgetHostNeeded() or the desktop
    // widgets action.
    if (!options.widgetHost.empty()) {
        widgetHost_ = std::make_shared<WidgetHostChild>(
            WidgetHostChild::Options{.executable = std::move(options.widgetHost), .say = options.say});
    }
    // The reload closure captures nothing and makes a client for each call, so it does not depend
    // on this part's lifetime.
    nowPlayingWidgets_ = std::make_unique<NowPlayingWidgetReloads>(NowPlayingWidgetReloads::Options{
        .infos = nowPlaying.center()->coalescedLocalNowPlayingInfoPublisher(),
        // No host running: nothing is sent.
        .reload = [] { (void)WexUI::WidgetManagerClient({}).reloadTimelines(WexUI::WidgetKitTimelineDescriptor::nowPlaying().kind); },
    });
    batteriesWidgets_ = std::make_unique<BatteriesWidgetReloads>(BatteriesWidgetReloads::Options{
        .devices = feedsAndStore.feeds().liveDevices(),
        .reload = [] { (void)WexUI::WidgetManagerClient({}).reloadTimelines(WexUI::WidgetKitTimelineDescriptor::batteries().kind); },
    });
}

// Defaulted here, where the included headers complete the types that the unique_ptr members
// delete.
WindowsAndHUDsPart::~WindowsAndHUDsPart() = default;

// Success means that the editor was made and its window queued, not that the window is already up.
// The refusals come back at once, before anything is posted.
WexBase::Outcome<void> WindowsAndHUDsPart::showBatteryAlerts(const WexFoundation::Device& device) {
    using WexUI::DeviceActionsDomain;
    if (!showsWindows_) {
        return DeviceActionsDomain::error(DeviceActionsDomain::Code::notOffered,
                                          "The helper runs without a display, so it shows no battery alerts window.");
    }
    const auto& stores = feedsAndStore_.stores();
    auto made = WexUI::BatteryAlertsEditor::make(device, *stores.registry, *stores.knowledge, stores.preferences->batteryAlerts());
    // make() gives either the editor or a text saying why there is none; the text is passed on as
    // the error's description.
    if (const auto* reason = std::get_if<std::string>(&made)) {
        return DeviceActionsDomain::error(DeviceActionsDomain::Code::invalidRequest, *reason);
    }
    // The lambda is mutable so that the editor can be moved out of its capture. It also uses this
    // part's window holder, so the part has to exist until the block has run.
    platform::dispatch::postToMain([this, editor = std::get<WexUI::BatteryAlertsEditor>(std::move(made))]() mutable {
        (void)batteryAlertWindows_.show(std::move(editor));
    });
    return {};
}

// Returns at once; done is called from the task, once, with the cleaning's outcome.
void WindowsAndHUDsPart::clearWidgetCaches(std::function<void(WexBase::Outcome<void>)> done) {
    WexFoundation::Task<>::start([done = std::move(done)] {
        try {
            WexUI::ChronoCacheCleaner().cleanChronoCache();
        } catch (const WexBase::Error& error) {
            // Returning here skips the reload, so timelines are only asked for again after the
            // caches were cleaned.
            return done(WexUI::DeviceActionsDomain::error(WexUI::DeviceActionsDomain::Code::failed, error.errorDescription()));
        }
        (void)WexUI::WidgetManagerClient({}).reloadAllTimelines();
        // The reload's own result is dropped above, so success speaks for the cleaning alone.
        done({});
    });
}

// One action for every action identifier, in the coordinator's registry.
void WindowsAndHUDsPart::registerActions() {
    using Outcome = WexUI::HelperActionCollaborators::Outcome;
    using ActionCode = WexUI::HelperActionsDomain::Code;
    // Locals for the closures below, which capture these or weak pointers instead of this part.
    const auto preferences = feedsAndStore_.stores().preferences;
    const auto audio = audioAndKeys_.audio();
    auto& coordinator = coordinator_;
    WexUI::registerHelperActions(
        *coordinator.actions(),
        {
            // The coordinator's card for the nearest live device (the controller
            // hands the window to its queue); none without a display, where
            // the action says so rather than showing a card nobody sees.
            .showProxCard = !showsWindows_ ? std::function<bool()>()
                                           : [&coordinator] {
                                                 const auto card = coordinator.proxCard();
                                                 return card && card->showNearest();
                                             },
            .deviceActions = coordinator.deviceActions(),
            .liveDevices = [feed = coordinator.deviceFeed()] { return feed->allDevices(); },
            .nextListeningMode =
                [classic = std::weak_ptr(coordinator.classicClient())](const WexFoundation::WCBluetoothAddress& address) {
                    // Held weakly so that the registered action does not keep the client alive;
                    // the lock holds it for this one call.
                    const auto client = classic.lock();
                    if (!client) throw WexBase::Error("The Bluetooth classic client has ended.");
                    const auto device = client->classicDevice(address);
                    if (!device) throw WexBase::Error("The Bluetooth headset is unavailable.");
                    const auto current = client->fetchCurrentListeningMode(*device);
                    const auto next = device->nextListeningModeInCycle(current);
                    // A cycle that leads back to the current mode has nothing to switch to, so the
                    // action fails with a reason instead of setting the same mode again.
                    if (next == current) throw WexBase::Error("The headset has no other listening mode to switch to.");
                    return next;
                },
            .display = audioAndKeys_.display(),
            .displayFeatures = audioAndKeys_.displayFeatures(),
            .toggleMicInput = [audio](const WexFoundation::WCBluetoothAddress& address) { audio->toggleMicInput(address); },
            .toggleSpatialAudioMode = [audio] { audio->toggleSpatialAudioMode(); },
            .audioInputLock = preferences ? std::shared_ptr<WexFoundation::SettingsKeyBacked<bool>>(
                                                preferences, &preferences->audioDeviceInputLockEnabled())
                                          : nullptr,
            .openSettingsLink =
                [launcher = std::make_shared<WexUI::SettingsAppLauncher>(WexUI::SettingsAppLauncher::Options{})](
                    std::string_view link, std::function<void(bool)> started) { launcher->open(link, std::move(started)); },
            .showDesktopWidgets = [host = std::weak_ptr(widgetHost_)]() -> Outcome {
                // Null both when no host was configured and when it has been destroyed, so both
                // give the same error.
                const auto widgets = host.lock();
                if (!widgets) {
                    return WexUI::HelperActionsDomain::error(
                        ActionCode::notRunning, "The helper runs without its widget host, so it has no desktop widgets to show.");
                }
                // Hidden or shown by the host; started when it has not run yet or has ended.
                HelperDesktopWidgets desktop({.restart = [widgets] { return ensureRunningFromMain(widgets); }});
                // May reach ensureRunningFromMain() through restart and wait up to 10 s, so this
                // action must not run on the main queue.
                if (!desktop.toggle()) {
                    return WexUI::HelperActionsDomain::error(ActionCode::notRunning,
                                                             "The widget host that shows the desktop widgets is not running.");
                }
                return {};
            },
            .showActionHUD = [weak = std::weak_ptr(hud_.actionHUD())](WexCore::ActionHUDTriggerEvent event,
                                                                      WexUI::ActionHUDValue value) {
                // A press that arrives after the HUD has ended is dropped silently.
                if (const auto actionHUD = weak.lock()) (void)actionHUD->show(event, std::move(value));
            },
            .showNowPlayingHUD = [weak = std::weak_ptr(hud_.nowPlayingHUD())]() -> Outcome {
                const auto nowPlayingHUD = weak.lock();
                if (!nowPlayingHUD) return WexUI::HelperActionsDomain::error(ActionCode::notRunning, "The helper's Now Playing HUD has ended.");
                // Its one reason not to show: nothing plays.
                if (auto reason = nowPlayingHUD->show()) return WexUI::HelperActionsDomain::error(ActionCode::nothingToShow, *reason);
                return {};
            },
            .showHostSwapPicker = showHostSwapPicker_,
        });
}

// Read here, off the main queue: without stored widgets the host waits until they are asked for.
void WindowsAndHUDsPart::startWidgetHost() {
    // The pointer is tested first, so without a host the stored file is not looked at. The block
    // holds its own reference to the host until it has run.
    if (widgetHost_ && hasStoredDesktopWidgets(storedDesktopWidgetsFile())) {
        platform::dispatch::postToMain([host = widgetHost_] { host->start(); });
    }
}

// Calls ready whatever happens: directly on the caller's thread without a host, otherwise from a
// task. It carries no result, so the callee cannot take it as proof that the host is up.
void WindowsAndHUDsPart::widgetHostNeeded(std::function<void()> ready) {
    if (!widgetHost_) return ready();
    WexFoundation::Task<>::start([host = widgetHost_, ready = std::move(ready)] {
        if (ensureRunningFromMain(host)) {
            const auto& name = WexFoundation::XPCServiceID::desktopWidgetsUI().name();
            // Counted from here, after the start was confirmed, so it adds to the up to 10 s
            // already spent there: ready may come some 20 s after the call. The deadline is
            // checked only after a probe finds no holder, so the last probe may run past it.
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            // The host takes its name a moment after it starts.
            while (!platform::xpc::busNameHolder(name, 2s) && std::chrono::steady_clock::now() < deadline) {
                // Spaces out the probes, so waiting for the name does not spin.
                std::this_thread::sleep_for(20ms);
            }
        }
        ready();
    });
}

// The reloads end first, so that no new one is sent towards a host that is being stopped.
void WindowsAndHUDsPart::stopWidgetHost() {
    nowPlayingWidgets_->stop();
    batteriesWidgets_->stop();
    if (widgetHost_) (void)widgetHost_->stop();
}

// Stops the reloads again, so they end even when stopWidgetHost() was not called; their stop()
// therefore has to accept a second call. The child is not ended here.
void WindowsAndHUDsPart::stop() {
    nowPlayingWidgets_->stop();
    batteriesWidgets_->stop();
    hud_.stop();
}

} // namespace WexloHelper

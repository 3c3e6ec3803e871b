/*
 * Makes the helper's intents and scripting methods from the feeds, the audio side and the
 * coordinator, and offers both over one scripting connection. Construction ties the delegate to
 * the gate, registerIntents() fills the intents registry at launch, and start() later builds the
 * device methods, adds the method that runs intents from that same registry, and opens the
 * connection. Ending takes two steps: stopCalls() closes the connection, then stop() drops the
 * intents, so no script is running one while they go.
 */
#include "helper/Runtime/ScriptingAndIntentsPart.hpp"

#include "helper/Intents/HelperIntentHandlers.hpp"
#include "helper/Scripting/WexloScriptingAccessDelegate.hpp"
#include "helper/Widgets/HelperDesktopWidgets.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexCore/DeviceServices/DeviceFirmwareUpdateChecker.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexUI/Coordinator/HelperDeviceAssets.hpp"
#include "platform/intents/IntentHandlerRegistry.hpp"
#include "platform/xpc/XPCError.hpp"
#include "wexlo/BuildSettings.hpp"

namespace WexloHelper {

namespace {

// The firmware service's latest version of a model; none on any failure.
std::function<void(const std::string&, std::function<void(std::optional<std::string>)>)> latestFirmwareVersion(
    std::weak_ptr<WexCore::DeviceFirmwareUpdateChecker> checker) {
    // The weak pointer keeps the handler from prolonging the checker's life. If the checker is
    // gone, done runs at once, inside this call; otherwise it runs from the fetch's own callback.
    return [checker](const std::string& model, std::function<void(std::optional<std::string>)> done) {
        const auto strong = checker.lock();
        if (!strong) return done(std::nullopt);
        strong->fetchLatestFirmwareVersion(model, [done](auto answer) {
            // Whatever is not a version response becomes none, so the caller cannot tell one kind
            // of failure from another.
            const auto* response = std::get_if<WexCore::DeviceFirmwareUpdateLatestVersionResponse>(&answer);
            done(response ? std::optional(response->version) : std::nullopt);
        });
    };
}

} // namespace

ScriptingAndIntentsPart::ScriptingAndIntentsPart(FeedsAndStorePart& feedsAndStore, AudioAndKeysPart& audioAndKeys,
                                                 DeviceChangeConsumersPart& deviceChanges,
                                                 std::function<void(std::string_view)> say, bool showsWindows)
    : feedsAndStore_(feedsAndStore), audioAndKeys_(audioAndKeys), coordinator_(deviceChanges.coordinator()),
      say_(std::move(say)), showsWindows_(showsWindows), intents_(platform::intents::IntentHandlerRegistry::make()),
      delegate_(std::make_shared<WexloScriptingAccessDelegate>(
          WexloScriptingAccessDelegate::storedSwitch(feedsAndStore.stores().settings))) {
    // connection_ is already bound to gate_ by now, but it takes no calls before start(), so none
    // can meet a gate without its delegate.
    gate_.setDelegate(delegate_);
}

ScriptingAndIntentsPart::~ScriptingAndIntentsPart() = default;

// firmware_ has to be settled before the handlers are registered: they are given the version
// lookup if it exists and a null function if not, and making the checker afterwards would not
// reach them.
void ScriptingAndIntentsPart::registerIntents() {
    // The firmware service is asked only where the build names a host of its own.
    const std::string firmwareService = std::string("https://") + wexlo::build::firmwareHost + "/v2";
    const auto& stores = feedsAndStore_.stores();
    if (WexUI::HelperDeviceAssets::isConfiguredServer(firmwareService) && stores.preferences && stores.knowledge) {
        firmware_ = std::make_shared<WexCore::DeviceFirmwareUpdateChecker>(stores.preferences, stores.knowledge,
                                                                           WexCore::DeviceFirmwareUpdateChecker::Options{});
    }
    // The registrations last while this vector holds them; stop() ends them by clearing it.
    intentRegistrations_ = registerHelperIntentHandlers(
        *intents_, {
                       .liveDevices = [feed = coordinator_.deviceFeed()] { return feed->allDevices(); },
                       .displayName =
                           [registry = stores.registry](const WexFoundation::Device& device) {
                               return registry->displayName(device);
                           },
                       .deviceActions = coordinator_.deviceActions(),
                       .display = audioAndKeys_.display(),
                       .latestFirmwareVersion = firmware_ ? latestFirmwareVersion(firmware_) : nullptr,
                       .audio = scriptAudio(audioAndKeys_.audio()),
                   });
}

// Scripts reach the helper once it runs.
void ScriptingAndIntentsPart::start() {
    auto classicClient = coordinator_.classicClient();
    // Nothing is served without the classic client: the connection is not opened at all, so
    // intents cannot be run through it either, though they stay registered.
    if (!classicClient) return say_("scripting is off: the device feeds are down");
    const auto& stores = feedsAndStore_.stores();
    // Active storage follows other programs' changes; activation runs the
    // legacy migration into an empty list once.
    const auto batteryAlerts = stores.preferences->batteryAlerts();
    batteryAlerts->activate();
    // The callbacks below capture this reference by reference. They reach the coordinator itself,
    // not the local name, so they stay valid after start() returns for as long as the
    // device-change part lives.
    auto& coordinator = coordinator_;
    try {
        devices_.emplace(HelperScriptingServices::Collaborators{
            .feed = coordinator.deviceFeed(),
            .registry = stores.registry,
            .knowledge = stores.knowledge,
            .classicClient = std::move(classicClient),
            .deviceActions = coordinator.deviceActions(),
            .favoriteHeadset = [&coordinator] { return coordinator.resolveFavoriteHeadset(); },
            .nearestHeadset = [&coordinator] { return coordinator.resolveNearestHeadset(); },
            .runAction = [&coordinator](std::string_view identifier) {
                (void)coordinator.automationService().run(std::string(identifier));
            },
            .batteryAlerts = batteryAlerts,
            .audioInputLockEnabled =
                [preferences = stores.preferences] { return preferences->audioDeviceInputLockEnabled().wrappedValue(); },
            .desktopWidgetsFloating = [] { return HelperDesktopWidgets({}).isShown(); },
            .audio = scriptAudio(audioAndKeys_.audio()),
            .showsWindows = showsWindows_,
        });
        // The methods are added before the connection starts, so the first call already finds
        // them. devices_ is a member declared before connection_, so it is destroyed after it.
        devices_->addTo(connection_);
        addRunIntentMethod(connection_, intents_);
        connection_.start();
    } catch (const platform::xpc::XPCError& error) {
        // The error ends here so that the runtime's start goes on with the steps after scripting;
        // let through, it would be taken there for a failure to serve and end the helper.
        say_("scripting is off: " + error.errorDescription());
    }
}

void ScriptingAndIntentsPart::stopCalls() { connection_.stop(); }

// Clearing an empty list does nothing, so this may run when no intent was registered.
void ScriptingAndIntentsPart::stop() { intentRegistrations_.clear(); }

} // namespace WexloHelper

#pragma once

// The helper's services coordinator: over the device feeds the helper's
// runtime builds and owns (WexCore::DeviceFeedsHost, as wexlo-feeds composes
// them: the headset feed, the mobile device feed and the accessory client,
// served under the helper's name, and the live devices store those feeds
// fill), it keeps a view of that store (WexDeviceFeed), the process's action
// registry and the automation service that runs its actions, and serves
// beside them (its members on the feeds' object: addMembers()):
//   - the device actions (HelperDeviceActions over the feeds' classic client:
//     connections, listening modes, and the endpoints of the relayed services
//     through ServiceEndpointRelay, and the now-playing fetches over the
//     source it is given);
//   - "openURL:reply:" (WidgetDeepLinkHandler), whose accepted device links
//     become widget actions;
//   - a headset's context menu, through the presenter it is given;
//   - the headset widget's entry (HelperZorPodsWidgetEntry.hpp) from the
//     live devices and the classic client;
//   - the proximity card (WexUI/Cards/ProxCardController.hpp) on the main
//     queue, through the presenter it is given: each change of a live
//     device reaches it as its previous and current record, and the device
//     actions' status window shows it for a device identifier. Without a
//     presenter there is no card, and the status window answers a failure;
//     with Options::statusWindowRefusal it answers that refusal.
//   - the action HUD (WexUI/HUD/ActionHUDController.hpp) on the main queue,
//     through the presenter it is given: each change of a live device
//     reaches it too (connections made and ended, a case opened), and so do
//     the feeds' classic client's connection events (a classic device's
//     connection is no change of a live device: it is found and lost), and
//     the helper raises its other events through actionHUD(). An event shows
//     while the preferences enable it (enabledActionHUDTriggerEvents; the
//     events the user cannot configure always) and the Focus filter does
//     not switch it off (the headset status events: a case opened, a wake).
//     Without a presenter there is no action HUD.
//   - each change of one of this computer's live devices
//     (localDeviceChanges(), WexDeviceFeed::isLocal), for the action HUD,
//     the battery alerts and the statistics; the card takes every change
//     (it updates and hides what it shows);
//   - the device artwork (HelperDeviceAssets over the feeds' knowledge),
//     started with the feeds: the headset widget's entry and the card take
//     their pictures from it, and the device actions' asset-cache clearing
//     reloads it;
//   - the device actions' battery-alert window and widget-cache clearing,
//     through the helper's members it is given (HelperMembers).
//
// GUARANTEES
// - Made by the helper's runtime before the launch gate, over the runtime's
//   stores and feeds, which must outlive it (the feeds' deliveries ended
//   before it goes).
// - start() starts the artwork, once, after the feeds' owner has started them.
// - stop() ends the relay's connections; its owner stops the feeds first, so
//   no served call still reaches the relay. Later calls do nothing.
// - resolveNearestHeadset() and resolveFavoriteHeadset() answer from the
//   live devices (HeadsetResolution.hpp); any thread.

#include "WexUI/Cards/ProxCardController.hpp"
#include "WexUI/Coordinator/AutomationService.hpp"
#include "WexUI/Coordinator/HelperDeviceAssets.hpp"
#include "WexUI/Coordinator/HelperDeviceActions.hpp"
#include "WexUI/Coordinator/HelperZorPodsWidgetEntry.hpp"
#include "WexUI/Coordinator/ServiceEndpointRelay.hpp"
#include "WexUI/Coordinator/WexDeviceFeed.hpp"
#include "WexUI/DeviceActions/WidgetDeepLinkHandler.hpp"
#include "WexUI/HUD/ActionHUDController.hpp"
#include "WexCore/Feeds/DeviceFeedsHost.hpp"
#include "WexCore/Preferences/ActionRegistry.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"

#include <memory>
#include <optional>
#include <string>

namespace WexCore {
struct ProcessStores;
class SyncedPreferences;
} // namespace WexCore

namespace WexFoundation {
class DeviceDescriptionsStorageManager;
}

namespace WexUI {

// What the helper's windows and caches do for the device actions; an empty
// member keeps HelperDeviceActions' default failure.
struct HelperCoordinatorMembers {
    decltype(HelperDeviceActions::Options::showBatteryAlerts) showBatteryAlerts{};
    HelperDeviceActions::Options::Clearing clearWidgetCaches{};
    // How the artwork is made (the knowledge is the feeds').
    HelperDeviceAssets::Options assets{};
    // Runs before the widget host's endpoint is relayed; `ready` runs once
    // the host serves, or cannot, and the relay then answers as it finds the
    // host. None: the host is relayed as it runs.
    std::function<void(std::function<void()> ready)> widgetHostNeeded{};
};

// What the coordinator is given beside the stores and the feeds; an empty
// member offers nothing of its own.
struct WexServicesCoordinatorOptions {
    // Shows a headset's context menu (HelperDeviceActions::Options::presentMenu); none: no menu (no display).
    std::function<void(std::vector<HeadsetMenuItem>, std::optional<ScreenPoint>)> presentMenu{};
    // The local now-playing info (HelperDeviceActions::Options::nowPlayingInfo); none: no now-playing fetches.
    std::function<std::optional<WexNowPlaying::NowPlayingInfo>()> nowPlaying{};
    // Where the headset widget's entry finds the output route and the artwork
    // (each optional: without a route the nearest headset is shown, without
    // artwork the coordinator's).
    HelperZorPodsWidgetSources zorPodsWidget{};
    // The widget buttons' members (HelperDeviceActions::Options::nowPlaying); empty ones are not offered.
    HelperNowPlayingActions nowPlayingActions{};
    // Where the proximity card is drawn (called on the main queue); none: no card.
    std::shared_ptr<ProxCardPresenter> cardPresenter{};
    // Why the device actions' status window is not shown although the card
    // runs (a card nobody sees: no display); none: the card shows it.
    std::optional<std::string> statusWindowRefusal{};
    // Where the action HUD is drawn (on the main queue); none: no action HUD.
    std::shared_ptr<ActionHUDPresenter> hudPresenter{};
    // The helper's own members of the device actions.
    HelperCoordinatorMembers members{};
    // How the device actions connect a headset and route its audio in one
    // step (HelperDeviceActions::Options::connectHeadset); none: through the classic client.
    decltype(HelperDeviceActions::Options::connectHeadset) connectHeadset{};
};

class WexServicesCoordinator {
public:
    using Options = WexServicesCoordinatorOptions;
    using MenuPresenter = decltype(Options::presentMenu);
    using NowPlayingSource = decltype(Options::nowPlaying);
    using HeadsetConnection = decltype(Options::connectHeadset);
    using HelperMembers = HelperCoordinatorMembers;

    // stores and feeds: the runtime's, which must outlive the coordinator.
    WexServicesCoordinator(const WexCore::ProcessStores& stores, WexCore::DeviceFeedsHost& feeds, Options options = {});
    ~WexServicesCoordinator();
    WexServicesCoordinator(const WexServicesCoordinator&) = delete;
    WexServicesCoordinator& operator=(const WexServicesCoordinator&) = delete;

    void start();
    // Before the quit alert; nothing needs saving yet.
    void prepareForPotentialAppTermination() {}
    void stop();
    // The device actions' and the link handler's members, added to the feeds'
    // object before it serves (DeviceFeedsHost::Options::serviceMembers).
    void addMembers(platform::xpc::XPCExportedObject& object) const;

    const WidgetDeepLinkHandler& widgetDeepLinkHandler() const { return *deepLinks_; }
    std::optional<WexFoundation::Device> resolveNearestHeadset() const;
    std::optional<WexFoundation::Device> resolveFavoriteHeadset() const;
    AutomationService& automationService() { return automation_; }
    const std::shared_ptr<WexDeviceFeed>& deviceFeed() const { return deviceFeed_; }
    // The action registry the automation service runs, for the helper's registered actions.
    const std::shared_ptr<WexCore::ActionRegistry>& actions() const { return actions_; }
    // The proximity card ("ShowProxCard" shows it for the nearest device);
    // none without a presenter.
    std::shared_ptr<ProxCardController> proxCard() const { return proxCard_; }
    // The action HUD; none without a presenter.
    std::shared_ptr<ActionHUDController> actionHUD() const { return actionHUD_; }
    // Each change of a live device of this computer (WexDeviceFeed::isLocal),
    // after the registry has it, on the feed's thread that made it; subscribe
    // before start() to miss none.
    WexFoundation::Publisher<WexCore::LiveDeviceChange> localDeviceChanges() const {
        return localDeviceChanges_.publisher();
    }
    // The live devices store the feeds keep (for views that bind to it: the tray).
    const std::shared_ptr<WexCore::LiveDevicesStore>& liveDevices() const { return feeds_.liveDevices(); }
    // The device actions it serves, for the helper's scripting (called in process).
    std::shared_ptr<DeviceActionsService> deviceActions() const { return deviceActions_; }
    // The feeds' classic client, for the helper's scripting.
    std::shared_ptr<WexClassic::BluetoothClassicClient> classicClient() const { return feeds_.classicClient(); }
    // The device artwork, made with the feeds.
    const std::shared_ptr<HelperDeviceAssets>& deviceAssets() const { return assets_; }

private:
    const std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
    const std::shared_ptr<WexCore::ActionRegistry> actions_ = std::make_shared<WexCore::ActionRegistry>();
    AutomationService automation_;
    // Every change, for the card; then this computer's, for the others.
    const WexFoundation::Subject<WexCore::LiveDeviceChange> deviceChanges_;
    const WexFoundation::Subject<WexCore::LiveDeviceChange> localDeviceChanges_;
    WexCore::DeviceFeedsHost& feeds_;
    // The view of the feeds' store.
    const std::shared_ptr<WexDeviceFeed> deviceFeed_;
    // The store's changes into deviceChanges_.
    WexBase::Cancellable storeChanges_;
    const std::shared_ptr<HelperDeviceAssets> assets_;
    std::shared_ptr<ProxCardController> proxCard_;
    WexBase::Cancellable proxCardChanges_;
    std::shared_ptr<ActionHUDController> actionHUD_;
    WexBase::Cancellable actionHUDChanges_;
    // The classic client's connection events into the action HUD.
    std::vector<WexBase::Cancellable> connectionEvents_;
    // Shared with the device actions, which the served object may hold a moment longer.
    std::shared_ptr<ServiceEndpointRelay> relay_ = std::make_shared<ServiceEndpointRelay>();
    std::shared_ptr<HelperDeviceActions> deviceActions_;
    std::shared_ptr<WidgetDeepLinkHandler> deepLinks_;
    bool started_ = false;
    bool stopped_ = false;
};

// Whether the action HUD shows the event now: the preferences (all
// configurable events without them) and the Focus filter.
bool isActionHUDEventEnabled(WexCore::ActionHUDTriggerEvent event, const WexCore::SyncedPreferences* preferences);

// The device actions' and the link handler's members, added to the helper's
// object (which must not be served yet).
void addCoordinatorMembers(platform::xpc::XPCExportedObject& object, std::shared_ptr<DeviceActionsService> deviceActions,
                           std::shared_ptr<WidgetDeepLinkHandler> deepLinks);

} // namespace WexUI

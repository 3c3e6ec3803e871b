/*
 * Wires the live devices, the classic connections and the device actions together. A store change
 * goes to the registry if its device is local, then to the stream of all changes, which feeds the
 * card, and then to the local stream, which feeds the action HUD. Outside requests enter through
 * addMembers() and run against a table of callbacks that the with...() functions build up in
 * layers. Those callbacks hold the classic client, the mobile controller and the card weakly and
 * cope with their end, while the live feed, the registry, the relay and the artwork are shared.
 */
#include "WexUI/Coordinator/WexServicesCoordinator.hpp"

#include "WexUI/Coordinator/HeadsetResolution.hpp"
#include "WexUI/DeviceActions/DeviceActionsObject.hpp"
#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexUI/WexUILog.hpp"

#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexCore/Feeds/ClassicDeviceConversion.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "mobile-device-client/Controller/MobileDevicesController.hpp"
#include "platform/dispatch/MainQueue.hpp"

namespace WexUI {

namespace {

using Address = HelperDeviceActions::Address;
using Target = HelperDeviceActions::Target;
using Resolved = WexBase::Outcome<Address>;
using ActionsCode = DeviceActionsDomain::Code;

std::optional<WexFoundation::Device> nearestIn(const WexDeviceFeed& feed) { return nearestHeadset(feed.allDevices()); }

std::optional<WexFoundation::Device> favoriteIn(const WexDeviceFeed& feed,
                                               const WexFoundation::DeviceDescriptionsStorageManager& registry) {
    const auto favorite = registry.favoriteDevice();
    // Without a favorite the registry is not asked for identifiers, as there is nothing to
    // dereference; an empty set is passed instead.
    return favoriteHeadset(feed.allDevices(), favorite, favorite ? registry.allIdentifiers(*favorite) : std::set<std::string>());
}

// A chosen headset's address, or why there is none.
Resolved addressOf(const std::optional<WexFoundation::Device>& device, const char* noneReason) {
    if (!device) return DeviceActionsDomain::error(ActionsCode::noDevice, noneReason);
    // Address is built from exactly six bytes, so an empty or a five-byte value ends here as
    // noDevice and never reaches the conversion below.
    if (device->address.size() != 6) return DeviceActionsDomain::error(ActionsCode::noDevice, "The headset has no Bluetooth address");
    return Address(device->address);
}

// Connections go through the classic client, off the main queue, where the
// helper gives no one-step headset connection. The client is held weakly:
// the feeds own it and end it at their stop. The live device set is shared:
// the served object may call a moment after the coordinator has gone.
HelperDeviceActions::Options classicActions(std::weak_ptr<WexClassic::BluetoothClassicClient> classic,
                                            std::weak_ptr<WexIMDClient::MobileDevicesController> mobile,
                                            std::shared_ptr<ServiceEndpointRelay> relay,
                                            std::shared_ptr<const WexDeviceFeed> live,
                                            std::shared_ptr<const WexFoundation::DeviceDescriptionsStorageManager> registry,
                                            WexServicesCoordinator::MenuPresenter presentMenu,
                                            WexServicesCoordinator::NowPlayingSource nowPlaying,
                                            HelperZorPodsWidgetSources zorPodsWidget,
                                            HelperNowPlayingActions nowPlayingActions) {
    // Callbacks that need the classic client lock it for one call only; the local strong pointer
    // keeps it alive until that call returns, even if the feeds let go of it meanwhile.
    return {
        .connect = [classic](const Address& address, std::function<void(bool)> done) {
            const auto client = classic.lock();
            // A client that has gone counts as a failed connection and is answered at once, on the
            // caller's thread.
            if (!client) return done(false);
            client->connectToDevice(address, WexClassic::BluetoothClassicClient::defaultConnectionTimeout, std::move(done));
        },
        .disconnect = [classic](const Address& address, std::function<void(bool)> done) {
            const auto client = classic.lock();
            if (!client) return done(false);
            client->disconnectDevice(address, std::move(done));
        },
        .setListeningMode = [classic](const Address& address, WexFoundation::ListeningMode mode,
                                      std::function<void(WexBase::Outcome<void>)> done) {
            // The client reports a failed mode change by throwing, so the task is also where
            // exceptions become outcomes. Everything is captured by value, because the task must
            // not depend on the caller's frame.
            WexFoundation::Task<>::start([classic, address, mode, done = std::move(done)] {
                const auto client = classic.lock();
                if (!client) return done(DeviceActionsDomain::error(ActionsCode::serviceUnavailable, "The classic client has ended"));
                try {
                    client->setListeningMode(address, mode);
                } catch (const WexBase::DomainError& error) {
                    // The classic client's own cause, in its words.
                    return done(WexBase::DomainError(error.domain(), error.code(), error.errorDescription()));
                } catch (const WexBase::Error& error) {
                    // Other errors lose their own type here: they go out under the failed code
                    // with only their description kept.
                    return done(DeviceActionsDomain::error(ActionsCode::failed, error.errorDescription()));
                }
                done({});
            });
        },
        .resolve = [classic, live, registry](const Target& target) -> Resolved {
            // The kinds of target are tried in a fixed order: a usable address, a malformed one,
            // nearest, favorite, and last an identifier. A usable address is returned without
            // asking whether the device is live or known.
            if (const auto address = target.bluetoothAddress()) return *address;
            // A DeviceAddress that gets this far gave no Bluetooth address above, so its bytes had
            // the wrong length.
            if (std::holds_alternative<Target::DeviceAddress>(target.value())) {
                return DeviceActionsDomain::error(ActionsCode::invalidRequest, "The address is not six bytes");
            }
            if (std::holds_alternative<Target::Nearest>(target.value())) {
                return addressOf(nearestIn(*live), "Wexlo couldn't resolve a nearest headset.");
            }
            if (std::holds_alternative<Target::Favorite>(target.value())) {
                return addressOf(favoriteIn(*live, *registry), "No favorite headset is configured.");
            }
            // The branches above have taken the other kinds. A kind added to Target needs its own
            // branch before this line, because id is used as non-null.
            const auto* id = std::get_if<Target::DeviceID>(&target.value());
            const auto client = classic.lock();
            // An ended client and an unknown identifier both give an empty device, so both lead to
            // the same noDevice answer.
            const auto device = client ? client->classicDevice(id->identifier) : std::nullopt;
            // The reason reaches the user (wexlo-script prints it): no internal id in it.
            if (!device) {
                return DeviceActionsDomain::error(ActionsCode::noDevice, "Bluetooth on this computer does not list this device.");
            }
            return device->address;
        },
        .relayedEndpoint = [relay](RelayedService service, auto reply) { relay->endpoint(service, std::move(reply)); },
        // A UDID the controller does not know only runs the forced refresh.
        .refreshRestoredMobileDevice = [mobile](const std::string& udid) {
            const auto controller = mobile.lock();
            // This callback has no completion to answer through, so the absence is thrown.
            if (!controller) throw std::runtime_error("The mobile devices controller has ended");
            controller->refreshRestoredDevice(udid);
        },
        .nowPlayingInfo = std::move(nowPlaying),
        .nowPlaying = std::move(nowPlayingActions),
        .presentMenu = std::move(presentMenu),
        .zorPodsWidgetEntry = [classic, live, sources = std::move(zorPodsWidget)] {
            // The live list is read anew for each request, so the entry reflects the devices at
            // the moment it is dated.
            return helperZorPodsWidgetEntry(
                live->allDevices(), sources,
                [&classic](const WexFoundation::Device& device) {
                    const auto client = classic.lock();
                    // An address that is not six bytes long counts as unknown, and Address is not
                    // built from it. The predicate refers to the enclosing closure's own weak
                    // pointer, so it must not be kept beyond this call.
                    return client && device.address.size() == 6 && client->classicDevice(Address(device.address)).has_value();
                },
                WexBase::Date::now());
        },
    };
}

// The headset widget's artwork is the helper's, unless a source is given.
HelperZorPodsWidgetSources withArtwork(HelperZorPodsWidgetSources sources, std::shared_ptr<HelperDeviceAssets> assets) {
    // A source that was given wins. The fallback shares ownership of the artwork, so it can still
    // be asked for as long as the widget source itself lives.
    if (!sources.deviceBundle) {
        sources.deviceBundle = [assets](const std::string& model, std::int64_t colorCode) {
            return assets->deviceBundle(model, colorCode);
        };
    }
    return sources;
}

// The card over the live devices and the runtime's registry, knowledge and preferences.
std::shared_ptr<ProxCardController> makeProxCard(std::shared_ptr<ProxCardPresenter> presenter,
                                                 std::shared_ptr<const WexDeviceFeed> live,
                                                 std::shared_ptr<HelperDeviceAssets> assets, const WexCore::ProcessStores& stores) {
    // No presenter means no card: the constructor then leaves the card's subscription empty, and
    // withStatusWindow() adds no card-backed status window.
    if (!presenter) return nullptr;
    using WexFoundation::Device;
    // The registry may be null. The callbacks below test it on each call and fall back to what the
    // device record says by itself, for example its default display name.
    const auto registry = [registry = stores.registry] { return registry; };
    return ProxCardController::make(
        platform::dispatch::mainQueue(), std::move(presenter),
        {
            .preferences = [preferences = stores.preferences] {
                // Preferences are read at each call, so a changed setting counts from the next
                // question on without rebuilding the card.
                return ProxCardPreferences{
                    .allowSingleBudTrigger = preferences->allowSingleBudProxCardTrigger().wrappedValue(),
                    .standaloneChargingCaseTrigger =
                        preferences->isProxCardTriggerEnabledForStandaloneChargingCase().wrappedValue(),
                    .appearance = preferences->preferredProxCardAppearance().wrappedValue(),
                };
            },
            // Paired with this computer, or one of the user's registered devices.
            .isOwnDevice = [registry](const Device& device) {
                // Tested before the registry, so a paired device is the user's own even when no
                // registry exists or it has not been entered yet.
                if (device.isPaired) return true;
                const auto devices = registry();
                return devices && devices->existingDeviceDescription(device).has_value();
            },
            .isStandaloneChargingCase = [registry, knowledge = stores.knowledge](const Device& device) {
                const auto devices = registry();
                // The registry's decision needs the knowledge as well; with either one absent, the
                // shape of the record alone decides.
                if (!devices || !knowledge) return device.hasStandaloneSmartChargingCaseShape();
                return devices->isStandaloneSmartChargingCase(device, *knowledge);
            },
            .displayName = [registry](const Device& device) {
                const auto devices = registry();
                return devices ? devices->displayName(device) : device.defaultDisplayName();
            },
            .liveDevice = [live](const std::string& identifier) { return live->device(identifier); },
            .nearestDevice = [live] { return nearestIn(*live); },
            .artworkImage = [assets](const Device& device) { return assets->artworkImage(device); },
        });
}

// The action HUD over the runtime's registry and preferences.
std::shared_ptr<ActionHUDController> makeActionHUD(std::shared_ptr<ActionHUDPresenter> presenter,
                                                   const WexCore::ProcessStores& stores) {
    // Without a HUD, followConnections() adds no observers and the constructor takes no
    // subscription to the local changes.
    if (!presenter) return nullptr;
    using WexFoundation::Device;
    const auto registry = [registry = stores.registry] { return registry; };
    return ActionHUDController::make(
        platform::dispatch::mainQueue(), std::move(presenter),
        {
            .isEnabled = [preferences = stores.preferences](WexCore::ActionHUDTriggerEvent event) {
                // The raw pointer may be null, which isActionHUDEventEnabled() accepts; the
                // lambda's shared pointer keeps the preferences alive during the call.
                return isActionHUDEventEnabled(event, preferences.get());
            },
            // Paired with this computer, or one of the user's registered devices.
            .isOwnDevice = [registry](const Device& device) {
                if (device.isPaired) return true;
                const auto devices = registry();
                return devices && devices->existingDeviceDescription(device).has_value();
            },
            .displayName = [registry](const Device& device) {
                const auto devices = registry();
                return devices ? devices->displayName(device) : device.defaultDisplayName();
            },
        });
}

// The classic stack's connection events, each record made into this
// system's device (its kind and name) for the HUD. The HUD is held weakly:
// the tokens end with the coordinator that owns it.
std::vector<WexBase::Cancellable> followConnections(const std::shared_ptr<ActionHUDController>& hud,
                                                    const std::shared_ptr<WexClassic::BluetoothClassicClient>& client,
                                                    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge) {
    std::vector<WexBase::Cancellable> tokens;
    // With any of the three absent nothing is observed, and the empty list is a valid result for
    // the caller to keep.
    if (!hud || !client || !knowledge) return tokens;
    // One conversion serves both observers, which share it, so it lives until the last of them is
    // released.
    const auto conversion = std::make_shared<const WexCore::ClassicDeviceConversion>(
        WexCore::ClassicDeviceConversion::Options{.knowledge = std::move(knowledge)});
    using Event = WexClassic::BluetoothClassicClient::Event;
    // Two observers that differ only in the captured flag: true goes with deviceConnected, false
    // with deviceDisconnected. The flag later tells the HUD which of the two happened.
    for (const bool connected : {true, false}) {
        client
            ->addEventObserver(connected ? Event::deviceConnected : Event::deviceDisconnected,
                               [weak = std::weak_ptr(hud), conversion, connected](const WexClassic::BluetoothClassicDevice& classic) {
                                   const auto strong = weak.lock();
                                   if (!strong) return;
                                   // A classic record that cannot be made into a device is
                                   // dropped, and the HUD hears nothing of that event.
                                   if (auto device = conversion->makeDevice(classic, false)) {
                                       strong->connectionChanged(std::move(*device), connected);
                                   }
                               })
            .store(tokens);
    }
    return tokens;
}

// The artwork, over the runtime's knowledge.
std::shared_ptr<HelperDeviceAssets> makeAssets(HelperDeviceAssets::Options options, const WexCore::ProcessStores& stores) {
    // Knowledge given in the options takes precedence over the runtime's. It has to be filled in
    // before the options are moved into the assets.
    if (!options.knowledge) options.knowledge = stores.knowledge;
    return std::make_shared<HelperDeviceAssets>(std::move(options));
}

// The helper's own members of the device actions: its windows and caches.
HelperDeviceActions::Options withHelperMembers(HelperDeviceActions::Options options,
                                               const WexServicesCoordinator::HelperMembers& members,
                                               std::shared_ptr<HelperDeviceAssets> assets) {
    // An empty member leaves the option as it stands instead of overwriting it with an empty
    // function.
    if (members.showBatteryAlerts) options.showBatteryAlerts = members.showBatteryAlerts;
    if (members.clearWidgetCaches) options.clearWidgetCaches = members.clearWidgetCaches;
    // Set unconditionally, unlike the two above, because the constructor always supplies assets.
    // The reload takes over the caller's completion.
    options.clearAssetCaches = [assets](std::function<void(WexBase::Outcome<void>)> done) {
        assets->reload(std::move(done));
    };
    // The widget host may start only when asked for: it is relayed once it serves.
    if (members.widgetHostNeeded) {
        // Wraps the relay function already in the options: the old one is moved into the closure
        // before the closure takes its place. classicActions() must therefore have set it first,
        // or the wrapper would forward to an empty function.
        options.relayedEndpoint = [relay = std::move(options.relayedEndpoint),
                                      needed = members.widgetHostNeeded](RelayedService service, auto reply) {
            // A request for stats, for example, goes straight to the relay and never asks for the
            // widget host.
            if (service != RelayedService::widgetManager) return relay(service, std::move(reply));
            // The reply depends on needed() running its callback; until then the request stays
            // open.
            needed([relay, service, reply = std::move(reply)] { relay(service, reply); });
        };
    }
    return options;
}

// A paired live device of this computer enters the registry (or refreshes
// its record) when it is found and when what its record holds of it
// changes, before the consumers of the change see it: the statistics and
// the battery alerts count only registered devices. The registry stores
// nothing for an unpaired device, a standalone case or an ignored one.
void registerLiveDevice(const WexCore::LiveDeviceChange& change, WexFoundation::DeviceDescriptionsStorageManager& registry) {
    // A device that went has no current record, and nothing here removes it from the registry.
    // Signal-only changes are left out because they touch none of the fields compared below.
    if (!change.current || !change.current->isPaired || change.signalOnly) return;
    const auto& now = *change.current;
    // A device without a previous record was just found and is written at once. Otherwise the
    // listed fields decide: a change of battery level alone leaves them equal and returns, a new
    // name is written, and a device that has just been paired is written because its previous
    // record was unpaired. A further field the registry should follow must join this comparison,
    // or a change to it alone would not be stored.
    if (change.previous) {
        const auto& before = *change.previous;
        if (before.isPaired && before.id == now.id && before.name == now.name && before.address == now.address &&
            before.model == now.model && before.counterpartId == now.counterpartId) {
            return;
        }
    }
    (void)registry.addOrUpdate(now);
}

// The status window of the device actions is the card, for the link's device.
HelperDeviceActions::Options withStatusWindow(HelperDeviceActions::Options options, std::weak_ptr<ProxCardController> card,
                                              std::optional<std::string> refusal) {
    // A refusal outranks the card: even when a card exists, each request is answered notOffered
    // with the given text.
    if (refusal) {
        options.showStatusWindow = [refusal = std::move(*refusal)](const std::string&) -> WexBase::Outcome<void> {
            return DeviceActionsDomain::error(ActionsCode::notOffered, refusal);
        };
        return options;
    }
    // A weak pointer made from a null card is expired too, so without a presenter the option keeps
    // the value it had.
    if (card.expired()) return options;
    options.showStatusWindow = [card](const std::string& deviceID) -> WexBase::Outcome<void> {
        // Locked again for each request, because the served actions may outlive the card that
        // existed when this was set up.
        const auto strong = card.lock();
        if (!strong) return DeviceActionsDomain::error(ActionsCode::serviceUnavailable, "The status window has ended");
        // The card's one reason not to show: no live device has the id.
        if (auto reason = strong->showDevice(deviceID)) return DeviceActionsDomain::error(ActionsCode::noDevice, std::move(*reason));
        return {};
    };
    return options;
}

// Headsets connect through the helper's one-step connection when it has
// one; other accessories keep the classic client's connect.
HelperDeviceActions::Options withHeadsetConnection(HelperDeviceActions::Options options,
                                                   WexServicesCoordinator::HeadsetConnection connectHeadset) {
    // Assigned even when empty; an empty function then stands for having no one-step connection.
    options.connectHeadset = std::move(connectHeadset);
    return options;
}

} // namespace

// Decides in three steps: an event that cannot be configured is always enabled, then the focus
// filter may block, then the user's chosen set decides. The filter can only take away: nowPlaying
// is refused while its flag is on even if the set contains it, and with the flag off it still has
// to be in the set. Null preferences enable whatever the filter lets through.
bool isActionHUDEventEnabled(WexCore::ActionHUDTriggerEvent event, const WexCore::SyncedPreferences* preferences) {
    using E = WexCore::ActionHUDTriggerEvent;
    if (!WexCore::ActionHUDTriggerEvents::isConfigurable(event)) return true;
    const auto focus = FocusFilterState::current();
    if (focus.disableZorPodsStatusActionHUD && (event == E::headsetCaseOpened || event == E::headsetTriggered)) return false;
    if (focus.disableNowPlayingActionHUD && event == E::nowPlaying) return false;
    return !preferences || preferences->enabledActionHUDTriggerEvents().contains(event);
}

// Both groups of members go onto the same object, so a client reaches the device actions and the
// widget links through one connection. The shared pointers are handed on, not kept here.
void addCoordinatorMembers(platform::xpc::XPCExportedObject& object, std::shared_ptr<DeviceActionsService> deviceActions,
                           std::shared_ptr<WidgetDeepLinkHandler> deepLinks) {
    addDeviceActionsMembers(object, std::move(deviceActions));
    addWidgetDeepLinkMembers(object, std::move(deepLinks));
}

// Members are initialised in the order the class declares them, whatever the order written here.
// The declarations must therefore keep the change streams and deviceFeed_ ahead of storeChanges_,
// assets_ ahead of proxCard_, and the card, the HUD and the relay ahead of what takes them. The
// options are moved out field by field, so a field that has been moved must not be read again by a
// later member.
WexServicesCoordinator::WexServicesCoordinator(const WexCore::ProcessStores& stores, WexCore::DeviceFeedsHost& feeds,
                                               Options options)
    : registry_(stores.registry),
      // Actions block while they perform: a connection that waits for its
      // headset must not hold back a theme switch.
      automation_(actions_, platform::dispatch::DispatchQueue("AutomationService", {.width = 4})),
      feeds_(feeds),
      deviceFeed_(std::make_shared<WexDeviceFeed>(feeds_.liveDevices())),
      // Every change of the store, signal-only ones included (the statistics
      // take the signal), as the store made it.
      storeChanges_(deviceFeed_->observeChanges([changes = deviceChanges_, local = localDeviceChanges_,
                                                 registry = registry_](const WexCore::LiveDeviceChange& change) {
          // Worked out once for both uses. A device that another computer reports skips the
          // registry and the local stream, but still goes out on the stream of all changes.
          const bool isLocal = WexDeviceFeed::isLocal(change);
          if (isLocal) registerLiveDevice(change, *registry);
          changes.send(change);
          if (isLocal) local.send(change);
      })),
      assets_(makeAssets(std::move(options.members.assets), stores)),
      proxCard_(makeProxCard(std::move(options.cardPresenter), deviceFeed_, assets_, stores)),
      // The card takes each live change as its record before and after.
      proxCardChanges_(proxCard_ ? deviceChanges_.sink([card = proxCard_](const WexCore::LiveDeviceChange& change) {
          // The subscription shares ownership of the card, so the card cannot end while a change
          // is being delivered to it.
          card->deviceChanged(change.previous, change.current);
      })
                                 : WexBase::Cancellable()),
      actionHUD_(makeActionHUD(std::move(options.hudPresenter), stores)),
      actionHUDChanges_(actionHUD_ ? localDeviceChanges_.sink([hud = actionHUD_](const WexCore::LiveDeviceChange& change) {
          // Taken from the local stream, so a device that another computer reports does not reach
          // the HUD here, although it does reach the card.
          hud->deviceChanged(change.previous, change.current);
      })
                                   : WexBase::Cancellable()),
      connectionEvents_(followConnections(actionHUD_, feeds_.classicClient(), stores.knowledge)),
      deviceActions_(HelperDeviceActions::make(withStatusWindow(
          withHeadsetConnection(
              withHelperMembers(classicActions(feeds_.classicClient(), feeds_.mobileDevicesController(), relay_, deviceFeed_,
                                               registry_,
                                               options.presentMenu ? std::move(options.presentMenu)
                                                                   : HelperDeviceActions::Options{}.presentMenu,
                                               std::move(options.nowPlaying),
                                               withArtwork(std::move(options.zorPodsWidget), assets_),
                                               std::move(options.nowPlayingActions)),
                                options.members, assets_),
              std::move(options.connectHeadset)),
          proxCard_, std::move(options.statusWindowRefusal)))),
      deepLinks_(std::make_shared<WidgetDeepLinkHandler>(WidgetDeepLinkHandler::Options{
          .perform = [actions = std::weak_ptr(deviceActions_)](const WUIWidgetDeepLink& link) {
              // The handler may be kept by an exported object, so it holds the actions weakly; a
              // link that finds them gone is dropped without an answer.
              const auto strong = actions.lock();
              if (!strong) return;
              // The description is taken before the action starts, because the outcome may arrive
              // after the link reference has ended.
              strong->performWidgetAction(link, [description = link.description()](WexBase::Outcome<void> outcome) {
                  // error() gives null on success, so a link that worked leaves no log entry.
                  if (const auto* failure = outcome.error()) {
                      WexUILog::deviceActions().errorLog(description + " failed: " + failure->errorDescription());
                  }
              });
          },
      })) {}

// An earlier explicit stop() does no harm, since its flag turns this second call into a no-op.
WexServicesCoordinator::~WexServicesCoordinator() { stop(); }

// Only the artwork waits for this call; the store subscription and the connection observers are
// active from construction. started_ is never reset, so a second start() does nothing, even after
// a stop().
void WexServicesCoordinator::start() {
    if (started_) return;
    started_ = true;
    assets_->start();
}

// Ends the relay alone, which fails pending and later endpoint requests. The store subscription
// and the connection observers are not cancelled here; they last until the members holding them
// are destroyed.
void WexServicesCoordinator::stop() {
    if (stopped_) return;
    stopped_ = true;
    relay_->invalidate();
}

// Passes shared ownership of the actions and the link handler, so an object that keeps them can go
// on answering after the coordinator has gone. The callbacks behind them are written for that
// case.
void WexServicesCoordinator::addMembers(platform::xpc::XPCExportedObject& object) const {
    addCoordinatorMembers(object, deviceActions_, deepLinks_);
}

// Chooses from the whole live set at the time of the call, devices reported by other computers
// included, and by the same rule as the Nearest target of the device actions.
std::optional<WexFoundation::Device> WexServicesCoordinator::resolveNearestHeadset() const { return nearestIn(*deviceFeed_); }

std::optional<WexFoundation::Device> WexServicesCoordinator::resolveFavoriteHeadset() const {
    return favoriteIn(*deviceFeed_, *registry_);
}

} // namespace WexUI

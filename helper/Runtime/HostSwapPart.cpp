/*
 * Wires Host Swap into the helper. Two builders fill the options of HelperHostSwap and of its
 * picker with callbacks over the stores, the feeds and the device-change consumers, and the part's
 * methods answer from the object so made. A move begins with an id from transferDestinations(),
 * goes through transfer() to the running transfer driver, and comes back as progress through the
 * transferChanged callback. Several callbacks hold plain references to the feeds part, the
 * coordinator or hostSwap_, so those must outlive whatever keeps the callbacks.
 */
#include "helper/Runtime/HostSwapPart.hpp"

#include "helper/HostSwap/HelperHostSwapPicker.hpp"
#include "helper/Localization/HelperStrings.hpp"

#include "WexUI/Coordinator/HelperActions.hpp"
#include "WexUI/HostSwap/HostSwapDeviceExchange.hpp"
#include "WexUI/Qt/HostSwapPickerWindow.hpp"
#include "WexClassic/Client/BluetoothClassicClient.hpp"
#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "WexCore/Preferences/SyncedPreferences.hpp"
#include "WexCore/Host/HostDevice.hpp"
#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"
#include "WexFoundation/Host/ProcessInfo.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Concurrency/Task.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/mdns/FolderServiceRegistry.hpp"
#include "platform/session/SystemSession.hpp"
#include "platform/usernotifications/UserNotificationCenter.hpp"

#include <cstdio>
#include <cstdlib>

namespace WexloHelper {

namespace {

// This computer's record without its Bluetooth address: reading that makes
// the process's Bluetooth host, which the feeds make and own. Read when
// Host Swap first needs it, not while the runtime is made.
WexFoundation::Device hostSwapHostDevice() {
    // The computer's name also stands in for a missing marketing name: a machine named "desk"
    // without one gets "desk" in both fields.
    const auto name = WexFoundation::ProcessInfo::computerName().value_or("");
    return WexCore::HostDevice{.id = WexCore::HostDevice::serialNumber(),
                               .name = name,
                               .marketingName = WexFoundation::WCGetDeviceMarketingName().value_or(name),
                               .model = WexFoundation::ProcessInfo::machineProductType()}
        .makeDevice(false);
}

// This computer's own headset or accessory with that address: paired here.
std::optional<WexFoundation::Device> localPeripheral(const WexCore::LiveDevicesStore& live,
                                                     const WexFoundation::WCBluetoothAddress& address) {
    for (const auto& device : live.allDevices()) {
        // A matching address alone does not decide: a device reported by another source, or one
        // not paired, is passed over even when its address is the same.
        if (device.source == WexFoundation::DeviceSource::local() && device.isPaired &&
            device.address == address.dataRepresentation())
            return device;
    }
    return std::nullopt;
}

// The local network's registry: Avahi's, except that a test tree's helper
// given WEXLO_TEST_SERVICE_REGISTRY_FOLDER shares that folder's registry
// with the other helpers of a test on one machine. Products never do.
std::function<std::shared_ptr<platform::mdns::ServiceRegistry>()> serviceRegistry() {
#ifdef WEXLO_TEST_SERVICE_REGISTRY
    // A variable set to nothing counts as unset. The test on the pointer comes first, as getenv
    // gives null for a missing variable.
    if (const char* folder = std::getenv("WEXLO_TEST_SERVICE_REGISTRY_FOLDER"); folder && *folder) {
        // The path is copied into the callback because getenv's text may change or go with a later
        // change of the environment, while the callback can run much later.
        return [path = std::string(folder)]() -> std::shared_ptr<platform::mdns::ServiceRegistry> {
            return std::make_shared<platform::mdns::FolderServiceRegistry>(path);
        };
    }
#endif
    // An empty function, not one returning null, stands for the ordinary registry. Without the
    // test macro this is the sole path.
    return {};
}

// A test tree's helper given WEXLO_TEST_WAKE_ON_LAN_PORT sends "Wake Up"'s
// packets to that port of 127.0.0.1, so nothing leaves the machine.
std::optional<WexFoundation::WakeOnLANTransport> testWakeOnLAN() {
#ifdef WEXLO_TEST_SERVICE_REGISTRY
    const char* text = std::getenv("WEXLO_TEST_WAKE_ON_LAN_PORT");
    unsigned port = 0;
    // The range is checked before the narrowing cast: "7009" passes, "0" is refused, and "70000"
    // is refused rather than wrapped to 4464. Text that is not a number fails the count of one and
    // leaves the port at 0.
    if (text && std::sscanf(text, "%u", &port) == 1 && port > 0 && port <= 65535)
        return WexFoundation::WakeOnLANTransport::loopback(static_cast<std::uint16_t>(port));
#endif
    return std::nullopt;
}

// Runs inside the part's initializer list, so it may use the two parts but nothing of HostSwapPart
// itself. hostSwapHostDevice is handed over as a function and called again by displayName, so the
// record is read at the time of use.
HelperHostSwap::Options hostSwapOptions(FeedsAndStorePart& feedsAndStore, DeviceChangeConsumersPart& deviceChanges,
                                        std::function<void(std::string_view)> say) {
    const auto& stores = feedsAndStore.stores();
    auto session = deviceChanges.session();
    auto& coordinator = deviceChanges.coordinator();
    return {
        .preferences = stores.preferences,
        .hostState = std::make_shared<WexCore::LocalHostSwapHostStateProvider>(hostSwapHostDevice),
        .hostDevice = hostSwapHostDevice,
        .observeSleep = HelperHostSwap::sleepOf(std::move(session)),
        .displayName = [registry = stores.registry] { return registry->displayName(hostSwapHostDevice()); },
        .connectRegistry = serviceRegistry(),
        .say = say,
        .liveDevices = feedsAndStore.feeds().liveDevices(),
        .wakeOnLAN = testWakeOnLAN(),
        .transferHardware = [&feedsAndStore]() -> std::optional<WexCore::HostSwapTransferHardware> {
            // The client is asked for at each call instead of being captured once: while there is
            // none the answer is no hardware, and a later call can still succeed.
            auto client = feedsAndStore.feeds().classicClient();
            if (!client) return std::nullopt;
            // Boot time goes on counting while the machine is suspended, so times taken from this
            // clock include a sleep in the middle of a transfer.
            return WexCore::HostSwapTransferHardware::live(WexCore::HostSwapTransferHardware::classicClient(std::move(client)),
                                                          platform::dispatch::Clock::boottime());
        },
        .localPeripheral = [live = feedsAndStore.feeds().liveDevices()](const WexFoundation::WCBluetoothAddress& address) {
            return localPeripheral(*live, address);
        },
        .deviceName = [registry = stores.registry](const WexFoundation::Device& device) { return registry->displayName(device); },
        // Every state of a transfer shows in the action HUD with its short text.
        .transferChanged = [&coordinator](const WexUI::HostSwapTransferProgress& progress) {
            // Without a HUD the state is dropped.
            if (const auto hud = coordinator.actionHUD()) {
                (void)hud->show(WexCore::ActionHUDTriggerEvent::hostSwap,
                                {.text = progress.peripheralName, .subtitle = progress.shortText});
            }
        },
        .notify = [center = deviceChanges.notificationCenter(), say](const std::string& title, const std::string& body) {
            // Posting waits on the bus: never on the main queue.
            (void)WexFoundation::Task<void>::start([center, say, title, body](std::stop_token) {
                // The task is discarded and nobody waits for its result, so a failure has to be
                // caught and said in here or it would go unnoticed. The title and body are
                // captured by value because the task can outlive the call that passed them.
                try {
                    center->post({.title = title, .body = body});
                } catch (const std::exception& error) {
                    say(std::string("Host Swap could not tell the user: ") + error.what());
                }
            });
        },
    };
}

HelperHostSwapPicker::Options pickerOptions(FeedsAndStorePart& feedsAndStore, HelperHostSwap& hostSwap) {
    const auto& stores = feedsAndStore.stores();
    const auto preferences = stores.preferences;
    // The picker's switch-on, stored off the Qt thread under the store's lock.
    const auto writer = WexCore::PreferenceWriter::make(preferences, stores.settings,
                                                        platform::dispatch::DispatchQueue("HostSwapPicker.preferences"));
    // The two observers carry no value, they just tell that something changed; the new state has
    // to be read again through isEnabled or computers.
    return {
        .isEnabled = [preferences] { return preferences->isMultiHostEnabled().wrappedValue(); },
        .observeEnabled = [preferences](std::function<void()> changed) {
            return preferences->isMultiHostEnabled().observeAfterChange(std::move(changed));
        },
        .enable = [writer] { writer->write(WexFoundation::SettingsKey::isMultiHostEnabled, true); },
        .devices = feedsAndStore.feeds().liveDevices(),
        .canBeSent = &WexUI::HostSwapDeviceExchange::isShared,
        .computers = [&hostSwap] { return hostSwap.computers(); },
        .observeComputers = [&hostSwap](std::function<void()> changed) { return hostSwap.observeComputers(std::move(changed)); },
        .displayName = [registry = stores.registry](const WexFoundation::Device& device) { return registry->displayName(device); },
        // The transfers of the running channel: none while Host Swap is off.
        .transfers = [&hostSwap] { return HelperHostSwapPicker::Transfers::of(hostSwap.transfers()); },
    };
}

} // namespace

// stores_ and coordinator_ are references into the two parts given here, so both parts must
// outlive this one. The picker is made in the body because its callbacks refer to hostSwap_, which
// has to exist by then.
HostSwapPart::HostSwapPart(FeedsAndStorePart& feedsAndStore, DeviceChangeConsumersPart& deviceChanges,
                           std::function<void(std::string_view)> say, bool showsWindows)
    : stores_(feedsAndStore.stores()), coordinator_(deviceChanges.coordinator()),
      hostSwap_(hostSwapOptions(feedsAndStore, deviceChanges, std::move(say))) {
    // Without windows picker_ stays null, and showPicker() takes that null as its sign that there
    // is no display.
    if (showsWindows) {
        picker_ = std::make_shared<WexUI::HostSwapPickerWindowPresenter>(
            std::make_shared<HelperHostSwapPicker>(pickerOptions(feedsAndStore, hostSwap_)));
    }
}

// Members go in reverse order of declaration: picker_ is let go before hostSwap_, which its
// callbacks refer to.
HostSwapPart::~HostSwapPart() = default;

// Success means that the showing was posted, not that the window is up: the result of show() comes
// later and is discarded.
WexBase::Outcome<void> HostSwapPart::showPicker() {
    if (!picker_) {
        return WexUI::HelperActionsDomain::error(WexUI::HelperActionsDomain::Code::notRunning,
                                                 "The helper runs without a display, so it shows no Host Swap picker.");
    }
    // The weak pointer keeps a posted show from prolonging the picker's life: if the part is gone
    // when the main queue gets here, lock() gives null and nothing is shown. While show() runs,
    // the locked pointer keeps the picker alive.
    platform::dispatch::postToMain([weak = std::weak_ptr(picker_)] {
        if (const auto picker = weak.lock()) (void)picker->show();
    });
    return {};
}

// Each pair is an id and a name: the id is what transfer() takes as destinationID, the name is for
// display. For an empty list noTransferDestinationReason() has the words.
std::vector<std::pair<std::string, std::string>> HostSwapPart::transferDestinations() const {
    // The computers the tray and the picker show, under the names they show.
    std::vector<std::pair<std::string, std::string>> destinations;
    // Without a transfer driver nothing could be sent, so no destination is offered even if
    // computers are known.
    if (!hostSwap_.transfers()) return destinations;
    for (const auto& computer : hostSwap_.computers()) destinations.emplace_back(computer.id(), computer.name());
    return destinations;
}

// The order of the tests decides the answer, since an earlier cause brings the later ones with it.
// With the switch off there are no transfers either, so testing those first would blame Bluetooth.
// The destinations themselves are not looked at, so ask only when transferDestinations() is empty:
// with one present this would still end at "none seen".
std::string HostSwapPart::noTransferDestinationReason() const {
    if (!stores_.preferences->isMultiHostEnabled().wrappedValue()) return HelperStrings::trayTransferHostSwapOff();
    if (!hostSwap_.isStarted()) return HelperStrings::trayTransferStarting();
    if (!hostSwap_.transfers()) return HelperStrings::trayTransferNoBluetooth();
    // On, but no channel: the local network's service registry was out of reach.
    if (!hostSwap_.channel()) return HelperStrings::trayTransferNoNetwork();
    // The paired keys are stored preferences and exist whether or not a computer is near. None
    // means nothing was paired; with one key and no computer in sight, the last answer is given.
    if (stores_.preferences->pairedMultiHostKeys().empty()) return HelperStrings::trayTransferNoComputer();
    return HelperStrings::trayTransferNoneSeen();
}

// Reports refusals only. A transfer that starts shows itself through the transferChanged callback
// given in hostSwapOptions().
void HostSwapPart::transfer(const WexFoundation::Device& peripheral, const std::string& destinationID) {
    // Held in a local so that the driver cannot go away between the null test and send().
    const auto transfers = hostSwap_.transfers();
    // A missing driver is turned into the same kind of refusal that send() can return, so one path
    // below shows both.
    const auto started = transfers ? transfers->send(peripheral, destinationID)
                                   : WexUI::HostSwapTransferDriver::Started(
                                         WexCore::HostSwapTransferOperationError::remoteNotConnected());
    const auto* refused = std::get_if<WexCore::HostSwapTransferOperationError>(&started);
    const auto hud = coordinator_.actionHUD();
    // Without a HUD a refusal stays silent. Otherwise its short text is shown, or the full
    // description where it has no short one.
    if (!refused || !hud) return;
    (void)hud->show(WexCore::ActionHUDTriggerEvent::hostSwap,
                    {.text = stores_.registry->displayName(peripheral),
                     .subtitle = refused->shortErrorDescription.value_or(refused->localizedDescription())});
}

} // namespace WexloHelper

#pragma once

// Where the two headset sources meet: the LE scanner and the classic device
// scanner report found, changed and lost headsets; the feed merges them in
// its registry (one entry per physical headset, whichever scanner saw it),
// passes each through the consumer's modifiers and publishes DeviceEvents.
//
// GUARANTEES
// - Every handler and every public operation runs on the main queue; the
//   feed holds no lock. The scanners' reports reach it there in order; the
//   events of one report are sent before the next report is handled.
// - events(): each subscriber gets every event sent after it subscribed, in
//   order, buffered without bound (the main queue never waits for a
//   subscriber). The feed never finishes the streams; they end with the feed.
// - observeEvents(): the observer runs on the main queue as each event is
//   sent, in order, with no thread between (so it must not wait for the
//   main queue).
// - The registry keeps its entries over stop(); a sleep stops scanning and
//   the next user wake starts it again; a user wake without a sleep stop
//   starts nothing.
// - The feed's end stops both scanners.
//
//   auto feed = HeadsetDeviceFeed::make(BLEProximityEngineSettings::defaultValue(), registry,
//                                       HeadsetDeviceFeed::replayOptions(replay, clock, aggregator, knowledge));
//   auto events = feed->events();
//   mainQueue().async([feed] { feed->start(); });
//   while (auto event = events.next(stop)) show(*event);

#include "WexCore/Discovery/BLEProximityEngineSettings.hpp"
#include "WexCore/Discovery/ClassicDeviceClient.hpp"
#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"
#include "WexCore/Feeds/DeviceEvent.hpp"
#include "WexCore/Feeds/BluetoothClassicDeviceScanner.hpp"
#include "WexCore/Feeds/DeviceModifier.hpp"
#include "WexCore/Feeds/HeadsetDeviceRegistry.hpp"
#include "WexFoundation/Concurrency/AsyncBroadcastSubject.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexBase/Cancellable.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace platform::bluetooth {
class PairedDeviceDirectory;
}
namespace platform::notify {
class NotifyCenter;
}
namespace platform::bluetooth::le {
class Central;
class ReplayCentral;
}
namespace WexFoundation {
class DeviceDescriptionsStorageManager;
class DeviceKnowledgeManager;
}

namespace WexCore {

class CoreBluetoothBLECentral;
class PairingIdentitiesManager;

class HeadsetDeviceFeed : public std::enable_shared_from_this<HeadsetDeviceFeed> {
public:
    using Device = WexFoundation::Device;

    // Found carries the scanner that found the device, Changed what changed.
    using DeviceEvent = WexCore::DeviceEvent;

    // WCDarkWakeState raw values: 0 going to sleep, 1 dark wake, 2 user wake.
    using DarkWakeHandler = std::function<void(std::int64_t state)>;
    // Registers a handler run on the main queue for each dark-wake change.
    using DarkWakeObservation = std::function<WexBase::Cancellable(DarkWakeHandler)>;

    // The collaborators marked required throw std::invalid_argument when missing.
    struct Options {
        // The LE backend (BlueZ's in the programs); required.
        std::shared_ptr<platform::bluetooth::le::Central> central{};
        // The paired devices behind LE identities; none: only the classic
        // client's pairings resolve them.
        std::shared_ptr<platform::bluetooth::PairedDeviceDirectory> directory{};
        // Where the directory announces pairing changes to every process
        // (BlueZ's directory posts there); none: the identities follow only
        // the classic client.
        std::shared_ptr<platform::notify::NotifyCenter> notifications{};
        // The classic client; required.
        std::shared_ptr<BluetoothClassicDeviceScannerClient> classicClient{};
        // The discovery road's classic seam (pairings); required.
        std::shared_ptr<ClassicDeviceClient> pairingClient{};
        // Classic conversion (knowledge base, inference switch, host
        // identifiers). Its knowledge base is required and is the whole
        // feed's.
        ClassicDeviceConversion::Options conversion{};
        // Timers of the LE stack; the boot-time clock when null. Copied.
        platform::dispatch::Clock* clock = nullptr;
        // Required; outlives the feed.
        HeadsetStatusAggregator* aggregator = nullptr;
        // "WMAllowDovezClassicHeadset" and the LE switches; the standard defaults when null.
        platform::defaults::Defaults* standardDefaults = nullptr;
        // The low-power preference (the synced isLowPowerProximityEnabled);
        // required.
        std::function<bool()> lowPowerMode{};
        // "Pento Triggered", sent by the LE scanner (to the process's
        // telemetry manager); required.
        std::function<void(const PentoTriggeredSignal&)> sendTelemetry{};
        // The system-state monitor's dark-wake observation; none: no sleep handling.
        DarkWakeObservation observeDarkWakeState{};
    };

    // A feed over a replay backend and its paired devices on a virtual clock,
    // with no classic service, no low-power mode and no telemetry (tools,
    // tests, benchmarks).
    static Options replayOptions(std::shared_ptr<platform::bluetooth::le::ReplayCentral> replay,
                                 platform::dispatch::Clock& clock, HeadsetStatusAggregator& aggregator,
                                 std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge);

    // Throws std::invalid_argument without a required option.
    static std::shared_ptr<HeadsetDeviceFeed> make(BLEProximityEngineSettings settings,
                                                   std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions,
                                                   Options options);
    ~HeadsetDeviceFeed();
    HeadsetDeviceFeed(const HeadsetDeviceFeed&) = delete;
    HeadsetDeviceFeed& operator=(const HeadsetDeviceFeed&) = delete;

    // A new subscription: every event sent from now on.
    WexFoundation::AsyncStream<DeviceEvent> events() const { return eventSubject_.subscribe(); }
    // Every event sent from now on, on the main queue, until the token ends.
    [[nodiscard]] WexBase::Cancellable observeEvents(std::function<void(const DeviceEvent&)> observer) const {
        return eventObservers_.sink(std::move(observer));
    }
    // Wires both scanners and starts them; the first start watches sleep and wake.
    void start();
    // Stops both scanners; the registry and the subscriptions stay.
    void stop();
    // Applies to devices reported from now on (and at reapplyModifiers()).
    void add(std::shared_ptr<DeviceModifier> modifier);
    // The stored version of the same headset, else the device as given.
    Device latestState(const Device& device, bool reapplyModifiers);
    // Every stored device through the modifiers again; a changed one is announced.
    void reapplyModifiers();
    // Text that is not a UUID clears the priority device.
    void prioritizeDevice(const std::string& id);
    void stopPrioritizingDevice(const std::string& id);
    bool forceAggressiveScan() const { return leScanner_->forceAggressiveScan(); }
    void setForceAggressiveScan(bool force) { leScanner_->setForceAggressiveScan(force); }
    const BLEProximityEngineSettings& settings() const { return settings_; }
    void setSettings(BLEProximityEngineSettings settings);
    const std::shared_ptr<ModernBLEDeviceScanner>& leScanner() const { return leScanner_; }
    // The classic scanner, made on first use.
    const std::shared_ptr<BluetoothClassicDeviceScanner>& classicScanner();
    // The LE central (tools wait on it to play a replay step by step).
    const std::shared_ptr<CoreBluetoothBLECentral>& central() const { return central_; }
    const HeadsetDeviceRegistry& registry() const { return registry_; }

    // The scanners' reports; the scanners call them on the main queue.
    void handleFound(const Device& device, HeadsetScanSource source);
    void handleChanged(const std::optional<Device>& previous, const Device& current, std::int64_t changes,
                       HeadsetScanSource source);
    void handleLost(const Device& device, HeadsetScanSource source);
    void handleDarkWakeState(std::int64_t state);

private:
    struct IndexCandidates {
        std::set<std::string> identifiers;
        std::vector<WexBase::Data> addresses;
    };

    HeadsetDeviceFeed(BLEProximityEngineSettings settings,
                      std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions, Options options);

    IndexCandidates indexCandidates(const Device& device) const;
    bool shouldAccept(const Device& device, HeadsetScanSource source) const;
    bool modelSupportsSmartChargingCase(const Device& device) const;
    // The stored device merged with a classic sighting of it: the stored id, LE.
    static Device merging(const Device& stored, const Device& sighting);
    void replace(const HeadsetDeviceRegistry::Entry& stored, const Device& device, HeadsetScanSource source,
                 const IndexCandidates& candidates);
    void send(DeviceEvent::Value value);

    const WexFoundation::DiskLog logger_;
    HeadsetDeviceRegistry registry_;
    std::vector<std::shared_ptr<DeviceModifier>> modifiers_;
    WexFoundation::AsyncBroadcastSubject<DeviceEvent> eventSubject_;
    WexFoundation::Subject<DeviceEvent> eventObservers_;
    BLEProximityEngineSettings settings_;
    const std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions_;
    const Options options_;
    platform::defaults::Defaults& standardDefaults_;
    const std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    const std::shared_ptr<BluetoothClassicDeviceScannerClient> classicClient_;
    std::shared_ptr<PairingIdentitiesManager> identities_;
    std::shared_ptr<CoreBluetoothBLECentral> central_;
    std::shared_ptr<ModernBLEDeviceScanner> leScanner_;
    std::shared_ptr<BluetoothClassicDeviceScanner> scanner_;
    bool isMonitoringSystemState_ = false;
    bool shouldStartOnSystemWake_ = false;
    WexBase::Cancellable darkWakeObservation_;
};

} // namespace WexCore

/*
 * Merges the reports of an LE scanner and a classic Bluetooth scanner into one registry of
 * headsets and publishes the outcome as found, changed and lost events. A report enters through
 * handleFound, handleChanged or handleLost, is matched to a stored entry by identifiers and
 * addresses, is dropped if LE owns the entry and the report is classic, then passes the acceptance
 * check and the modifiers. The registry is updated before send() runs, so an observer that asks
 * for the latest state from its callback sees the new one. Sleep and wake drive the same start()
 * and stop() that consumers use.
 */
#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"

#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"
#include "WexCore/Discovery/PairingIdentitiesManager.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Notifications/SystemNotificationStreamer.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include "WexBase/UUID.hpp"

#include <stdexcept>

namespace WexCore {

using WexFoundation::Device;
using Entry = HeadsetDeviceRegistry::Entry;

namespace {

// The first "-"-separated part of an identifier.
std::string shortID(const std::string& id) { return id.substr(0, id.find('-')); }

std::string changesDescription(std::int64_t raw) { return DeviceChanges::fromRawValue(raw).description(); }

} // namespace

HeadsetDeviceFeed::Options HeadsetDeviceFeed::replayOptions(std::shared_ptr<platform::bluetooth::le::ReplayCentral> replay,
                                                            platform::dispatch::Clock& clock,
                                                            HeadsetStatusAggregator& aggregator,
                                                            std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge) {
    // This pointer shares ownership of the whole replay backend but points at the directory inside
    // it, so the directory lives as long as someone holds either pointer. It has to be built
    // before replay is moved from below.
    std::shared_ptr<platform::bluetooth::PairedDeviceDirectory> directory(replay, &replay->directory());
    return {.central = std::move(replay),
            .directory = std::move(directory),
            .classicClient = BluetoothClassicDeviceScannerClient::disconnected(),
            .pairingClient = std::make_shared<DisconnectedClassicDeviceClient>(),
            .conversion = {.knowledge = std::move(knowledge)},
            .clock = &clock,
            .aggregator = &aggregator,
            .lowPowerMode = [] { return false; },
            .sendTelemetry = [](const PentoTriggeredSignal&) {}};
}

std::shared_ptr<HeadsetDeviceFeed> HeadsetDeviceFeed::make(
    BLEProximityEngineSettings settings, std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions,
    Options options) {
    // The first missing collaborator in this order names the error: without both the LE backend
    // and the aggregator, the text is "HeadsetDeviceFeed needs the LE backend". The check comes
    // before construction because the constructor already calls lowPowerMode(), and calling an
    // empty std::function throws std::bad_function_call instead.
    const char* missing = !options.central                ? "the LE backend"
                          : !options.classicClient        ? "the classic client"
                          : !options.pairingClient        ? "the pairing client"
                          : !options.conversion.knowledge ? "the device knowledge"
                          : !options.aggregator           ? "the headset status aggregator"
                          : !options.lowPowerMode         ? "the low-power preference"
                          : !options.sendTelemetry        ? "the telemetry sender"
                                                          : nullptr;
    if (missing) throw std::invalid_argument(std::string("HeadsetDeviceFeed needs ") + missing);
    // The constructor is private, so std::make_shared cannot reach it. The feed must be owned by a
    // shared_ptr, since start() and the wake handler rely on weak_from_this().
    return std::shared_ptr<HeadsetDeviceFeed>(
        new HeadsetDeviceFeed(std::move(settings), std::move(deviceDescriptions), std::move(options)));
}

// Members initialize in declaration order, and two steps depend on it: the registry's name lookup
// copies deviceDescriptions before that pointer is moved into its member, and options_ is filled
// before standardDefaults_, knowledge_ and classicClient_ read from it. The body then builds the
// LE stack from the bottom up: identities, the central on top of them, the scanner on top of the
// central.
HeadsetDeviceFeed::HeadsetDeviceFeed(BLEProximityEngineSettings settings,
                                     std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> deviceDescriptions,
                                     Options options)
    : logger_(CoreDiskLog::bluetooth().prefixed("HeadsetDeviceFeed")),
      registry_([descriptions = deviceDescriptions](const Device& device) { return descriptions->displayName(device); }),
      settings_(std::move(settings)), deviceDescriptions_(std::move(deviceDescriptions)), options_(std::move(options)),
      standardDefaults_(options_.standardDefaults != nullptr ? *options_.standardDefaults
                                                             : platform::defaults::Defaults::standard()),
      knowledge_(options_.conversion.knowledge), classicClient_(options_.classicClient) {
    const auto& pairingClient = options_.pairingClient;
    // The identities' queue owns the scanner's state too (tableQueue()).
    identities_ = PairingIdentitiesManager::make(
        nullptr, {.classicClient = pairingClient,
                  .directory = options_.directory,
                  .notifications = options_.notifications
                                       ? WexFoundation::SystemNotificationStreamer::make(options_.notifications)
                                       : nullptr,
                  .clock = options_.clock,
                  .queue = platform::dispatch::DispatchQueue("HeadsetScan", {.clock = options_.clock})});
    // The central receives the low-power preference as a value read once here, while the scanner
    // below receives the function itself and can ask again.
    central_ = CoreBluetoothBLECentral::make(identities_, options_.central,
                                             {.standardDefaults = options_.standardDefaults,
                                              .clock = options_.clock,
                                              .lowPowerMode = options_.lowPowerMode(),
                                              .knowledge = knowledge_});
    leScanner_ = ModernBLEDeviceScanner::make(settings_, central_, std::make_shared<ClassicDevicePairingObserver>(pairingClient),
                                              deviceDescriptions_,
                                              {.clock = options_.clock,
                                               .aggregator = options_.aggregator,
                                               .standardDefaults = options_.standardDefaults,
                                               .lowPowerMode = options_.lowPowerMode,
                                               .sendTelemetry = options_.sendTelemetry,
                                               .knowledge = knowledge_});
    // The scanner sends "Pento Triggered" itself (sendTelemetry); the trigger
    // means nothing more to the feed.
}

// The weak pointers held by the scanner callbacks have expired by the time this runs, so a late
// report finds no feed and does nothing.
HeadsetDeviceFeed::~HeadsetDeviceFeed() {
    darkWakeObservation_.cancel();
    leScanner_->invalidate();
    // Tests the member instead of calling classicScanner(), which would make a scanner just to
    // stop it.
    if (scanner_) scanner_->stop();
    // As the LE road ends: the central first (its end waits for its identity
    // tasks), then the identities, so nothing keeps the backend afterwards.
    leScanner_.reset();
    central_.reset();
    if (identities_) identities_->invalidate();
}

// Made on first use by whoever asks first, start() and stop() included; later calls return the
// same scanner.
const std::shared_ptr<BluetoothClassicDeviceScanner>& HeadsetDeviceFeed::classicScanner() {
    if (!scanner_) scanner_ = BluetoothClassicDeviceScanner::make(classicClient_, {.conversion = options_.conversion});
    return scanner_;
}

// Can run again after stop(): the callbacks are simply set anew. They hold the feed weakly because
// the feed owns the scanners and the scanners own the callbacks; a strong pointer would close that
// cycle and the feed would never be destroyed.
void HeadsetDeviceFeed::start() {
    logger_.log("Start");
    const std::weak_ptr<HeadsetDeviceFeed> weak = weak_from_this();
    leScanner_->setDeviceFound([weak](const Device& device) {
        if (auto feed = weak.lock()) feed->handleFound(device, HeadsetScanSource::bleScan);
    });
    leScanner_->setDeviceChanged([weak](const Device& previous, const Device& current, const DeviceChanges& changes) {
        if (auto feed = weak.lock()) feed->handleChanged(previous, current, changes.rawValue, HeadsetScanSource::bleScan);
    });
    leScanner_->setDeviceLost([weak](const Device& device) {
        if (auto feed = weak.lock()) feed->handleLost(device, HeadsetScanSource::bleScan);
    });
    const auto& classic = classicScanner();
    classic->setDeviceFound([weak](const Device& device) {
        if (auto feed = weak.lock()) feed->handleFound(device, HeadsetScanSource::classicScan);
    });
    // A classic change comes without a set of changes, so it is reported as an advertisement data
    // change. Its previous device may be absent; handleChanged deals with that.
    classic->setDeviceChanged([weak](const std::optional<Device>& previous, const Device& current) {
        if (auto feed = weak.lock())
            feed->handleChanged(previous, current, DeviceChanges::advertisementData.rawValue, HeadsetScanSource::classicScan);
    });
    classic->setDeviceLost([weak](const Device& device) {
        if (auto feed = weak.lock()) feed->handleLost(device, HeadsetScanSource::classicScan);
    });
    // Both scanners start only after all their callbacks are set, so the first report already has
    // a handler.
    leScanner_->activate();
    classic->start(WexFoundation::DeviceKind::headset);
    // Registered once for the feed's life. stop() leaves both the flag and the observation alone,
    // because after a sleep stop the feed still has to hear the user wake that restarts it.
    if (!isMonitoringSystemState_) {
        isMonitoringSystemState_ = true;
        if (options_.observeDarkWakeState) {
            darkWakeObservation_ = options_.observeDarkWakeState([weak](std::int64_t state) {
                if (auto feed = weak.lock()) feed->handleDarkWakeState(state);
            });
        }
    }
}

// Sends no lost events itself and leaves the stored entries in place, so a device found again
// after a restart can still be matched to its earlier entry.
void HeadsetDeviceFeed::stop() {
    logger_.log("Stop");
    leScanner_->invalidate();
    classicScanner()->stop();
}

void HeadsetDeviceFeed::add(std::shared_ptr<DeviceModifier> modifier) { modifiers_.push_back(std::move(modifier)); }

// The scanner was built with the earlier settings, so new ones have to be handed on; storing them
// alone would change only what settings() returns.
void HeadsetDeviceFeed::setSettings(BLEProximityEngineSettings settings) {
    settings_ = std::move(settings);
    leScanner_->setSettings(settings_);
}

void HeadsetDeviceFeed::prioritizeDevice(const std::string& id) {
    logger_.log("Setting priority device to " + shortID(id));
    leScanner_->setPrimaryPriorityDevice(WexBase::UUID::fromString(id));
}

// Clears whichever device has the priority; the id is not compared with it.
void HeadsetDeviceFeed::stopPrioritizingDevice(const std::string&) {
    logger_.log("Removing priority device");
    leScanner_->setPrimaryPriorityDevice(std::nullopt);
}

// Collects the further keys under which the device registry knows this headset, so that a sighting
// under a new id can still match the stored entry. A device without a description yields empty
// candidates, which leaves only the device's own data to match by. An empty address is passed on
// as none, not as an empty value.
HeadsetDeviceFeed::IndexCandidates HeadsetDeviceFeed::indexCandidates(const Device& device) const {
    const auto description = deviceDescriptions_->fetch(
        device.id, device.address.empty() ? std::nullopt : std::optional<WexBase::Data>(device.address));
    if (!description) return {};
    IndexCandidates candidates{deviceDescriptions_->allIdentifiers(*description), {}};
    if (description->address) candidates.addresses.push_back(*description->address);
    return candidates;
}

// LE reports pass unconditionally; the remaining checks apply to classic reports. The handlers
// call this with the device as reported, before the modifiers, so a modifier cannot change the
// verdict.
bool HeadsetDeviceFeed::shouldAccept(const Device& device, HeadsetScanSource source) const {
    if (source == HeadsetScanSource::bleScan) return true;
    if (deviceDescriptions_->isStandaloneSmartChargingCase(device, *knowledge_)) {
        logger_.log([&] {
            return "Ignoring device event from classic: standalone smart charging case must not be represented as a "
                   "headset. Device: " +
                   device.conciseDescriptionWithBatteries("<redacted>");
        });
        return false;
    }
    // A device that the classic client has no record of is accepted, as there is no vendor or
    // pairing state to judge by.
    const auto record = classicClient_->classicDevice(WexFoundation::WCBluetoothAddress(device.address));
    if (!record) return true;
    // A paired device of this vendor passes. An unpaired one passes only if the default is set to
    // true; an unset key counts as false.
    if (record->vendor.isDovez()) {
        // Read at every check, so the switch takes effect at once.
        return record->isPaired || standardDefaults_.boolForKey("WMAllowDovezClassicHeadset").value_or(false);
    }
    return true;
}

// False for anything but a headset, for a headset without a product id and for a product the
// knowledge base does not know.
bool HeadsetDeviceFeed::modelSupportsSmartChargingCase(const Device& device) const {
    if (device.kind != WexFoundation::DeviceKind::headset || !device.productId) return false;
    const auto properties = knowledge_->headsetProperties(*device.productId);
    return properties && properties->chargingCaseProductID.has_value();
}

// Takes the sighting's data but keeps the stored identity, so consumers go on tracking one device.
// For example, stored id A marked LE and a classic sighting with id B give id A with B's other
// data, still marked LE. That mark matters: the handlers merge only into a device that carries it,
// so without it the next classic sighting under id B would replace the entry instead.
Device HeadsetDeviceFeed::merging(const Device& stored, const Device& sighting) {
    Device merged = sighting;
    merged.id = stored.id;
    merged.isBLEDevice = true;
    // An LE headset known only by its product (a guess, carried as the invalid
    // address) stays a guess: a classic sighting merged into it, by any key,
    // does not lend it a verified address.
    if (!HeadsetDeviceRegistry::isIndexableAddress(stored.address)) merged.address = stored.address;
    return merged;
}

// The stored parameter must be the caller's copy, not a reference into the registry, because
// remove() ends that entry and the callers still need the old device for the lost event. Removing
// first keeps the headset from being stored under both ids. Sending the events is left to the
// caller.
void HeadsetDeviceFeed::replace(const Entry& stored, const Device& device, HeadsetScanSource source,
                                const IndexCandidates& candidates) {
    logger_.log([&] {
        return "Replacing " + stored.device.debugName() + " (" + shortID(stored.device.id) + ") with matching " +
               device.debugName() + " (" + shortID(device.id) + ")";
    });
    registry_.remove(stored.device.id);
    registry_.upsert({device, source}, candidates.identifiers, candidates.addresses);
}

// Observers run first, synchronously, and only then do the streams get the same event.
void HeadsetDeviceFeed::send(DeviceEvent::Value value) {
    const DeviceEvent event{std::move(value)};
    eventObservers_.send(event);
    eventSubject_.send(event);
}

// Three outcomes are possible for an accepted device. With no entry, or one under the same id, it
// is stored and announced as found. With an entry under another id, a non-LE device is merged into
// an LE one and announced as changed. Any other id mismatch replaces the entry and announces a
// loss and a find.
void HeadsetDeviceFeed::handleFound(const Device& device, HeadsetScanSource source) {
    const auto candidates = indexCandidates(device);
    const Entry* found = registry_.existingEntry(device, candidates.identifiers, candidates.addresses, source);
    // Copied because the registry is modified below, after which the pointer may no longer be
    // valid, and the events need the state from before the update.
    const std::optional<Entry> existing = found ? std::optional<Entry>(*found) : std::nullopt;
    // LE reports own a headset LE knows.
    if (existing && existing->source == HeadsetScanSource::bleScan && source == HeadsetScanSource::classicScan) return;
    if (!shouldAccept(device, source)) return;
    const Device modified = applying(device, modifiers_);
    logger_.log([&] {
        std::string line = "[+] " + std::string(description(source)) + " found: " + modified.debugName() + " (" +
                           (modified.isPaired ? "paired" : "not paired");
        if (source == HeadsetScanSource::bleScan) line += " " + modified.conciseProxStateDescription();
        return line;
    });
    // Compares the id after the modifiers, since that is the id the entry would be stored under.
    if (existing && existing->device.id != modified.id) {
        if (existing->device.isBLEDevice && !modified.isBLEDevice) {
            const Device merged = merging(existing->device, modified);
            registry_.upsert({merged, existing->source}, candidates.identifiers, candidates.addresses);
            send(DeviceEvent::Changed{existing->device, merged,
                                      DeviceChanges{DeviceChanges::advertisementData.rawValue, source}});
            return;
        }
        // The loss is sent before the find, so a consumer that follows the events does not hold
        // the same headset under two ids.
        replace(*existing, modified, source, candidates);
        send(DeviceEvent::Lost{existing->device});
        send(DeviceEvent::Found{modified, source});
        return;
    }
    // Also reached when the id is already stored, so a repeated find is announced again. The entry
    // takes this report's source: a headset first seen by classic belongs to LE once LE finds it.
    registry_.upsert({modified, source}, candidates.identifiers, candidates.addresses);
    send(DeviceEvent::Found{modified, source});
}

// The stored device, when there is one, takes precedence over the scanner's previous one, because
// it is the merged and modified version that consumers were last told about.
void HeadsetDeviceFeed::handleChanged(const std::optional<Device>& previous, const Device& current, std::int64_t changes,
                                      HeadsetScanSource source) {
    const auto candidates = indexCandidates(current);
    const Entry* found = registry_.existingEntry(current, candidates.identifiers, candidates.addresses, source);
    const std::optional<Entry> existing = found ? std::optional<Entry>(*found) : std::nullopt;
    HeadsetScanSource newSource = source;
    // An LE change always proceeds, and the update below makes LE the owner of the entry; this
    // branch only logs the takeover. A classic change to an entry that LE owns ends here.
    if (source == HeadsetScanSource::bleScan) {
        if (!existing || existing->source == HeadsetScanSource::classicScan)
            logger_.log([&] { return current.debugName() + " upgraded to BLE"; });
    } else if (existing && existing->source == HeadsetScanSource::bleScan) {
        return;
    }
    if (!shouldAccept(current, source)) return;
    // With neither a stored entry nor a previous device there is nothing to report a change from,
    // so the report is dropped.
    const std::optional<Device> old = existing ? std::optional<Device>(existing->device) : previous;
    if (!old) return;
    Device modified = applying(current, modifiers_);
    // Runs after the modifiers and before the registry update, so whatever it sets in the device
    // is both stored and published.
    if (source == HeadsetScanSource::classicScan && modelSupportsSmartChargingCase(modified))
        leScanner_->applyCachedSmartChargingCase(modified);
    logger_.log([&] {
        return "[+] " + std::string(description(source)) + " changed: " + modified.debugName() + " " +
               changesDescription(changes);
    });
    // Every accepted change is published, an RSSI-only one too: which
    // changes are worth a report is the scanners' decision.
    const DeviceChanges reported{changes, source};
    // The test for a missing entry also protects the code below, which dereferences existing.
    // Without an entry, a change is announced against the scanner's previous device even if the
    // ids differ.
    if (old->id == modified.id || !existing) {
        registry_.upsert({modified, newSource}, candidates.identifiers, candidates.addresses);
        send(DeviceEvent::Changed{*old, modified, reported});
        return;
    }
    // As in handleFound, a non-LE device under another id is folded into the LE one, and consumers
    // see a change of the id they already know.
    if (old->isBLEDevice && !modified.isBLEDevice) {
        const Device merged = merging(*old, modified);
        registry_.upsert({merged, newSource}, candidates.identifiers, candidates.addresses);
        send(DeviceEvent::Changed{*old, merged, reported});
        return;
    }
    // An entry exists here and old is its device, so the loss names exactly the device consumers
    // were told about.
    replace(*existing, modified, newSource, candidates);
    send(DeviceEvent::Lost{*old});
    send(DeviceEvent::Found{modified, source});
}

// Only the source that owns the entry can end it. If classic found a headset and LE then took it
// over, the classic scanner's loss is ignored and the headset stays until LE loses it.
void HeadsetDeviceFeed::handleLost(const Device& device, HeadsetScanSource source) {
    const Entry* stored = registry_.entry(device.id);
    if (stored == nullptr || stored->source != source) return;
    logger_.log([&] { return "[+] " + std::string(description(source)) + " lost: " + device.debugName(); });
    // The event carries the stored device, with its modifications, not the one the scanner
    // reported.
    if (auto removed = registry_.remove(device.id)) send(DeviceEvent::Lost{std::move(removed->device)});
}

// The modifiers run on devices they have already modified, so a modifier must give the same result
// when applied to its own output. One that appends "X" to a name would turn "AX" into "AXX" here,
// and add another at each call. A device that comes out equal is skipped without an event.
void HeadsetDeviceFeed::reapplyModifiers() {
    for (const auto& entry : registry_.orderedEntries()) {
        Device result = applying(entry.device, modifiers_);
        if (result == entry.device) continue;
        const auto candidates = indexCandidates(result);
        // A modifier that changes the id moves the entry: no stale entry stays behind.
        if (result.id != entry.device.id) registry_.remove(entry.device.id);
        registry_.upsert({result, entry.source}, candidates.identifiers, candidates.addresses);
        send(DeviceEvent::Changed{entry.device, result,
                                  DeviceChanges{DeviceChanges::advertisementData.rawValue, entry.source}});
    }
}

// Reapplying comes first, so the result reflects the current modifiers; it may send changed events
// before this returns. The lookup names no source, unlike those in the handlers.
Device HeadsetDeviceFeed::latestState(const Device& device, bool reapply) {
    if (reapply) reapplyModifiers();
    const auto candidates = indexCandidates(device);
    const Entry* stored = registry_.existingEntry(device, candidates.identifiers, candidates.addresses);
    return stored ? stored->device : device;
}

// The sequence 0, 1, 2 stops the scanners, keeps them stopped through the dark wake and restarts
// them at the user wake. The flag set at 0 survives 1, which is how 2 knows that a sleep came
// before. A 2 without it does nothing.
void HeadsetDeviceFeed::handleDarkWakeState(std::int64_t state) {
    switch (state) {
    case 0:
        logger_.log("Stopping due to computer sleep");
        shouldStartOnSystemWake_ = true;
        stop();
        break;
    case 1:
        logger_.log("Not starting during dark wake, waiting for user wake");
        break;
    case 2:
        // Only a sleep stop is undone: a consumer's stop() stays in force.
        if (!shouldStartOnSystemWake_) break;
        shouldStartOnSystemWake_ = false;
        logger_.log("User wake, restarting");
        // The restart is queued and runs after this handler has returned; if the feed is gone by
        // then, nothing happens.
        platform::dispatch::mainQueue().async([weak = weak_from_this()] {
            if (auto feed = weak.lock()) feed->start();
        });
        break;
    default:
        break;
    }
}

} // namespace WexCore

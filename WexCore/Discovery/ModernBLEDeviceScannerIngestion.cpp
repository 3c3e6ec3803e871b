// Advertisement ingestion: one proximity-pairing advertisement in, at most
// one found or changed report out.

#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"

#include "WexCore/Discovery/AdvertisementChangeFilters.hpp"
#include "WexCore/Discovery/ProximityConversions.hpp"
#include "WexCore/Discovery/SmartChargingCaseMerge.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include <fmt/format.h>

namespace WexCore {

using WexBase::UUID;
using WexFoundation::Battery;
using WexFoundation::Device;

namespace {

// The thresholds of every detector the scanner runs.
ZorPodsCaseEngagementDetector::Configuration caseEngagementConfiguration() {
    return ZorPodsCaseEngagementDetector::Configuration(20, 3, 10, 60, 100);
}

Device::AudioState ingestedAudioState(std::uint8_t byte) {
    if ((byte & 0x02) != 0) return Device::AudioState::micInUse;
    if ((byte & 0x01) != 0) return Device::AudioState::listening;
    return Device::AudioState::idle;
}

} // namespace

void ModernBLEDeviceScanner::handleProximityPairing(const BLEScanEvent::ProximityPairingData& data, double uptime) {
    Ingestion ingestion{.data = data, .uptime = uptime};
    const bool accepted = filterAdvertisement(ingestion) && identifyHeadset(ingestion);
    if (accepted) {
        buildDevice(ingestion);
        mergeChargingCase(ingestion);
        reportDevice(ingestion);
        return;
    }
    if (ingestion.recordCopied) {
        carryOverDropped(ingestion);
        recordAdvertisement(std::move(ingestion.record), data.peripheral.identifier, false);
        return;
    }
    // Dropped before the record was copied: the stored record stays as it was.
    countAdvertisement(state().records.at(data.peripheral.identifier)->peripheral.identifier, false);
}

bool ModernBLEDeviceScanner::filterAdvertisement(Ingestion& ingestion) {
    const auto& data = ingestion.data;
    const UUID& id = data.peripheral.identifier;
    const auto& advertisement = data.advertisement;
    auto& current = state();

    current.lastAdvertisementTimestamps.insert_or_assign(id, now());
    const auto stored = current.records.find(id);
    const bool hadRecord = stored != current.records.end();

    // Case engagement sees every advertisement of a Pento-capable headset,
    // and needs its identity first.
    ingestion.properties = knowledge_->sharedHeadsetProperties(advertisement.record.pid());
    const auto& pentoProperties = ingestion.properties;
    auto& engagement = current.caseEngagement;
    if (pentoProperties && pentoProperties->supportsPento) {
        ingestion.identity = central_->sharedIdentity(BLEIdentityRequest{advertisement.bytes, advertisement.record,
                                                                         data.peripheral, data.rawRSSI});
        std::optional<ZorPodsCaseEngagementDetector::Trigger> trigger;
        if (engagement.isEnabled && (!ingestion.identity || !ingestion.identity->isPaired)) {
            engagement.detectors.erase(id);
        } else if (engagement.isEnabled) {
            auto found = engagement.detectors.find(id);
            if (found == engagement.detectors.end()) {
                found = engagement.detectors
                            .emplace(id, ZorPodsCaseEngagementDetector(caseEngagementConfiguration(),
                                                                       [knowledge = knowledge_](std::int64_t productID) {
                                                                           return knowledge->sharedHeadsetProperties(productID);
                                                                       }))
                            .first;
            }
            trigger = found->second.process(advertisement, ingestion.uptime);
        }
        if (trigger) {
            const auto callbacks = current.callbacks;  // the callback may replace them
            callbacks->caseEngagementTriggered(*trigger);
            if (options_.sendTelemetry) options_.sendTelemetry(makePentoTelemetryParameters(*trigger));
        }
    } else {
        engagement.detectors.erase(id);
    }

    // RSSI statistics, computed once; the change is measured against the
    // statistics from before this reading, with or without subscribers.
    const std::optional<BLEDeviceRSSIData> previousRSSI =
        hadRecord ? std::optional<BLEDeviceRSSIData>(stored->second->rssiData) : std::nullopt;
    ingestion.rssi = previousRSSI.value_or(BLEDeviceRSSIData::initial());
    ingestion.rssi.addReading(data.rawRSSI);
    if (const auto subscribers = current.rssiSubscribers.find(id);
        subscribers != current.rssiSubscribers.end() && !subscribers->second.empty()) {
        postCallback([subscribers = subscribers->second, idText = id.uuidString(), rssi = ingestion.rssi] {
            for (const auto& subscriber : subscribers) subscriber.second(idText, rssi);
        });
    }
    ingestion.rssiChange = previousRSSI && isMeaningfulRSSIChange(*previousRSSI, ingestion.rssi);

    // A priority peripheral always passes; others need a change of data or RSSI.
    // Most advertisements end here: nothing has been copied yet.
    const bool priority = current.settings.enableDevicePrioritization && current.priorityDeviceIDs.contains(id);
    if (!priority && hadRecord && stored->second->mfgData == advertisement.bytes && !ingestion.rssiChange) return false;

    // The work goes on a new record, made before the reading counts; it
    // replaces the stored record at the end. It carries over only what the
    // steps below do not set: the identity and the device come from the
    // previous record if the advertisement is dropped (carryOverDropped).
    ingestion.idText = id.uuidString();
    if (hadRecord) {
        ingestion.previous = stored->second;
        ingestion.record.peripheral = ingestion.previous->peripheral;
        ingestion.record.rssiData = ingestion.previous->rssiData;
    } else {
        ingestion.record = ProximityPairingAdvertisementInfo{
            .peripheral = data.peripheral, .rawRSSI = data.rawRSSI, .rssiData = BLEDeviceRSSIData::initial()};
        ingestion.previous = std::make_shared<const ProximityPairingAdvertisementInfo>(ingestion.record);
    }
    ingestion.recordCopied = true;

    const auto& previous = *ingestion.previous;
    ingestion.advertisementChange = !previous.mfgData ||
                                    isMeaningfulAdvertisementChange(previous.advertisement, advertisement.record) ||
                                    previous.layout != advertisement.layout;
    ingestion.record.mfgData = advertisement.bytes;
    ingestion.record.advertisement = advertisement.record;
    ingestion.record.layout = advertisement.layout;
    ingestion.record.rawRSSI = data.rawRSSI;

    if (!ingestion.advertisementChange && !ingestion.rssiChange && !priority) {
        if (detailedLoggingEnabled()) {
            logger_.debug(fmt::format("[{}] Advertisement dropped: no meaningful change to mfg data or RSSI",
                                      data.peripheral.name.value_or(ingestion.idText)));
        }
        return false;
    }
    return true;
}

void ModernBLEDeviceScanner::carryOverDropped(Ingestion& ingestion) {
    // An identity found before the drop stays, as the steps left it.
    if (!ingestion.record.pairingInfo) ingestion.record.pairingInfo = ingestion.previous->pairingInfo;
    ingestion.record.device = ingestion.previous->device;
}

bool ModernBLEDeviceScanner::identifyHeadset(Ingestion& ingestion) {
    const auto& data = ingestion.data;
    if (!ingestion.identity) {
        ingestion.identity = central_->sharedIdentity(
            BLEIdentityRequest{data.advertisement.bytes, data.advertisement.record, data.peripheral, data.rawRSSI});
    }
    if (!ingestion.identity) {
        logger_.error("Couldn't construct pairing info for peripheral " + data.peripheral.debugName());
        return false;
    }
    ingestion.record.rssiData = ingestion.rssi;
    ingestion.record.pairingInfo = *ingestion.identity;

    // The filter has looked the product up already.
    if (!ingestion.properties) ingestion.properties = knowledge_->sharedHeadsetProperties(data.advertisement.record.pid());
    if (!ingestion.properties) {
        logger_.error("Failed to construct device model for peripheral " + ingestion.idText);
        return false;
    }
    return true;
}

void ModernBLEDeviceScanner::buildDevice(Ingestion& ingestion) {
    const auto& advertisement = ingestion.data.advertisement;
    const auto& adv = advertisement.record;
    const auto& properties = *ingestion.properties;
    const auto& identity = *ingestion.identity;
    const std::int64_t pid = adv.pid();
    const std::string& idText = ingestion.idText;

    std::string model = knowledge_->effectiveModel("Device1," + std::to_string(pid));
    const auto fields = BatteryFields::of(advertisement.layout, properties);
    auto batteries = convertBatteries(adv, fields, rememberedBatteries(aggregator_, idText, fields));
    for (const auto& battery : batteries.toRemember) aggregator_.record(battery, idText);
    const auto status = headsetStatus(adv);
    const bool leftPrimary = adv.isLeftBudPrimary();
    const auto [inEar, inCase] = budStates(status, leftPrimary);
    auto mergedInEar = inEar;
    auto mergedInCase = inCase;
    aggregator_.applyRememberedBudStates(mergedInEar, mergedInCase, idText, leftPrimary);
    aggregator_.rememberBudStates(inEar, inCase, idText, leftPrimary);
    // A guessed identity is shown but names no address: nothing routes audio
    // to it or finds battery alerts through it.
    const WexBase::Data address = identity.isVerified ? identity.address.dataRepresentation()
                                                      : WexFoundation::WCBluetoothAddress::invalid().dataRepresentation();
    const auto hostLSB = adv.hostLSB();
    const auto& rssi = ingestion.rssi;

    Device device{.source = WexFoundation::DeviceSource::local(),
                  .kind = WexFoundation::DeviceKind::headset,
                  .id = idText,
                  .productId = pid,
                  .brand = properties.brand,
                  .marketingName = properties.marketingName,
                  .updatedAt = {WexBase::Date{now()}},
                  .name = identity.name.value_or(properties.marketingName),
                  .model = std::move(model),
                  .colorCode = effectiveColorCode(adv, properties),
                  .batteries = std::move(batteries.batteries),
                  .needsSetup = status.contains(WexFoundation::HeadsetStatus::outOfBoxMode),
                  .chargingCase = properties.hasChargingCase ? chargingCaseState(adv) : std::nullopt,
                  .isPaired = identity.isPaired,
                  .distance = distance(rssi, false),
                  .status = status,
                  .audioState = ingestedAudioState(adv.audioState()),
                  .address = address,
                  .lastHostAddressLSB = WexBase::Data(hostLSB.begin(), hostLSB.end()),
                  .smoothedRSSI = rssi.smoothed,
                  .rssiFloor = rssi.floor,
                  .rssiCeiling = rssi.ceiling,
                  .isConnectedToHost = false,
                  ._inEarState = std::move(mergedInEar),
                  ._inCaseState = std::move(mergedInCase),
                  .isBLEDevice = true};

    // A payload without battery fields keeps the main battery the device had.
    const auto& previousDevice = ingestion.previous->device;
    if (advertisement.layout == ProximityPayloadLayout::noLevels && !device.battery(Battery::Position::main) &&
        previousDevice) {
        if (auto main = previousDevice->battery(Battery::Position::main))
            device.updateBattery(Battery::Position::main, *main);
    }
    ingestion.device = std::move(device);
}

void ModernBLEDeviceScanner::mergeChargingCase(Ingestion& ingestion) {
    auto& device = *ingestion.device;
    // The device's catalogue entry is the headset's properties looked up
    // already (same product), unless its model names a third-party maker.
    const auto& headsetProperties =
        device.model.starts_with(Device::thirdPartyDeviceModelPrefix) ? nullptr : ingestion.properties;
    if (!headsetProperties || !headsetProperties->chargingCaseProductID ||
        device.battery(Battery::Position::chargingCase)) {
        return;
    }
    if (const auto cached = cachedSmartChargingCase(device.id)) {
        mergeSmartChargingCase(device, *cached, false);
        logger_.debug("🐚 Updated device with smart charging case battery from cache: " + device.batteriesDescription());
        return;
    }
    // The replay may match a remembered case to this headset: take it at once.
    reingestSmartChargingCases(*headsetProperties->chargingCaseProductID);
    if (const auto matched = cachedSmartChargingCase(device.id)) mergeSmartChargingCase(device, *matched, false);
}

void ModernBLEDeviceScanner::reportDevice(Ingestion& ingestion) {
    const UUID& id = ingestion.data.peripheral.identifier;
    const bool paired = ingestion.identity->isPaired;
    // The ingestion ends here: the record takes the device, and a report
    // reads the devices of the records it holds (records never change), so
    // no device is copied for it.
    ingestion.record.device = std::move(ingestion.device);
    ingestion.device.reset();
    auto record = std::make_shared<const ProximityPairingAdvertisementInfo>(std::move(ingestion.record));
    if (!paired) {
        storeRecord(std::move(record), id, false);
        return;
    }
    if (!ingestion.previous->device) {
        state().reportedPeripherals.insert(id);
        enqueueReport([record](ModernBLEDeviceScanner& self) { self.snapshot()->callbacks->deviceFound(*record->device); });
    } else {
        const auto changes = DeviceChanges::make(ingestion.rssiChange, ingestion.advertisementChange);
        if (!changes.isEmpty()) {
            state().reportedPeripherals.insert(id);
            enqueueReport([previous = ingestion.previous, record, changes](ModernBLEDeviceScanner& self) {
                self.snapshot()->callbacks->deviceChanged(*previous->device, *record->device, changes);
            });
        }
    }
    storeRecord(std::move(record), id, true);
}

} // namespace WexCore

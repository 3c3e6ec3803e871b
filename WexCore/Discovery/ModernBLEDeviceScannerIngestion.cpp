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

std::size_t ingestedPayloadLength(const std::optional<WexBase::Data>& mfg) {
    return mfg ? dovezAdvertisementPayloadLengths(*mfg).payloadLength() : 0;
}

} // namespace

void ModernBLEDeviceScanner::handleProximityPairing(const BLEScanEvent::ProximityPairingData& data, double uptime) {
    const UUID id = data.peripheral.identifier;
    const std::string idText = id.uuidString();
    const auto& adv = data.advertisement;
    const std::int64_t pid = adv.pid();

    // 1, 2: the payload length, and the peripheral is present.
    const std::size_t payloadLength = dovezAdvertisementPayloadLengths(data.mfg).payloadLength();
    const double heardAt = now();
    lastAdvertisementTimestampByUUID_.withLock([&](auto& table) { table.insert_or_assign(id, heardAt); });

    // 3: work on a copy of the stored record (or a new one).
    const auto stored = perDeviceAdvertisementInfo_.withLock(
        [&](const auto& table) -> std::optional<ProximityPairingAdvertisementInfo> {
            const auto found = table.find(id);
            if (found == table.end()) return std::nullopt;
            return found->second;
        });
    const bool hadRecord = stored.has_value();
    ProximityPairingAdvertisementInfo record = stored.value_or(ProximityPairingAdvertisementInfo{
        .peripheral = data.peripheral, .rawRSSI = data.rawRSSI, .rssiData = BLEDeviceRSSIData::initial()});
    const ProximityPairingAdvertisementInfo previous = record;
    const std::optional<Device> previousDevice = record.device;

    // Step 20, with the record left alone when presence and loss discarded it
    // (or the scanner was invalidated) while this ingestion waited.
    const auto isStale = [&] {
        const bool tracked = lastAdvertisementTimestampByUUID_.withLock([&](const auto& table) { return table.contains(id); });
        const bool hasRecord = perDeviceAdvertisementInfo_.withLock([&](const auto& table) { return table.contains(id); });
        return !tracked || (hadRecord && !hasRecord);
    };
    const auto finish = [&](bool accepted) {
        if (isStale()) {
            logger_.debug("Advertisement of a peripheral forgotten meanwhile ignored");
            return;
        }
        recordAdvertisement(record, id, accepted);
    };

    // 4, 5: case engagement needs the identity before the filters.
    const BLEIdentityRequest request{data.mfg, adv, data.peripheral, data.rawRSSI};
    std::optional<DevicePairingInfo> identity;
    auto knowledge = WexFoundation::DeviceKnowledgeManager::shared();
    const auto pentoProperties = knowledge->headsetProperties(pid);
    if (pentoProperties && pentoProperties->supportsPento) {
        const UUID generation = caseEngagement_.value().generation;
        identity = central_->identity(request);
        const auto trigger = caseEngagement_.withLock(
            [&](CaseEngagementState& state) -> std::optional<ZorPodsCaseEngagementDetector::Trigger> {
                // A reset during the identity look-up voids this observation.
                if (!state.isEnabled || state.generation != generation) return std::nullopt;
                if (!identity || !identity->isPaired) {
                    state.detectors.erase(id);
                    return std::nullopt;
                }
                auto found = state.detectors.find(id);
                if (found == state.detectors.end()) {
                    found = state.detectors
                                .emplace(id, ZorPodsCaseEngagementDetector(caseEngagementConfiguration(),
                                                                           [](std::int64_t productID) {
                                                                               return WexFoundation::DeviceKnowledgeManager::shared()
                                                                                   ->headsetProperties(productID);
                                                                           }))
                                .first;
                }
                return found->second.process(data.mfg, uptime);
            });
        if (trigger) {
            callbacks_.value().caseEngagementTriggered(*trigger);
            if (options_.sendTelemetry) options_.sendTelemetry(makePentoTelemetryParameters(*trigger));
        }
    } else {
        caseEngagement_.withLock([&](CaseEngagementState& state) { state.detectors.erase(id); });
    }

    // 6, 7: RSSI statistics, computed once; the change is measured against the
    // statistics from before this reading, with or without subscribers.
    const auto currentRSSI = perDeviceAdvertisementInfo_.withLock(
        [&](const auto& table) -> std::optional<BLEDeviceRSSIData> {
            const auto found = table.find(id);
            if (found == table.end()) return std::nullopt;
            return found->second.rssiData;
        });
    const BLEDeviceRSSIData newRSSI = updateRSSIData(data.peripheral, data.rawRSSI);
    const auto subscribers = rssiSubscribers_.withLock([&](const auto& table) {
        const auto found = table.find(id);
        return found == table.end() ? std::vector<RSSISubscriptionToken>{} : found->second;
    });
    if (!subscribers.empty()) {
        callbackQueue_.async([subscribers, idText, newRSSI] {
            for (const auto& token : subscribers) token.callback(idText, newRSSI);
        });
    }
    const bool rssiChange = currentRSSI && isMeaningfulRSSIChange(*currentRSSI, newRSSI);

    // 8: priority.
    const auto isPriority = [&] {
        return settings().enableDevicePrioritization && priorityDeviceIDs().contains(id);
    };
    const bool priority = isPriority();

    // 9: byte-identical data and no RSSI change.
    if (!priority && previous.mfgData == data.mfg && !rssiChange) return finish(false);

    // 10: advertisement change.
    bool advertisementChange = !previous.mfgData || isMeaningfulAdvertisementChange(previous.advertisement, adv);
    const std::size_t previousLength = ingestedPayloadLength(previous.mfgData);
    for (const std::size_t threshold : {11u, 12u, 13u}) {
        if ((previousLength >= threshold) != (payloadLength >= threshold)) advertisementChange = true;
    }
    record.mfgData = data.mfg;
    record.advertisement = adv;
    record.rawRSSI = data.rawRSSI;

    // 11: the filter.
    if (!advertisementChange && !rssiChange && !isPriority()) {
        if (detailedLoggingEnabled()) {
            logger_.debug(fmt::format("[{}] Advertisement dropped: no meaningful change to mfg data or RSSI",
                                      data.peripheral.name.value_or(idText)));
        }
        return finish(false);
    }

    // 12, 13: identity.
    if (!identity) identity = central_->identity(request);
    if (!identity) {
        logger_.error("Couldn't construct pairing info for peripheral " + data.peripheral.debugName());
        return finish(false);
    }
    record.rssiData = newRSSI;
    record.pairingInfo = identity;

    // 14: model.
    const std::string model = knowledge->effectiveModel("Device1," + std::to_string(pid));
    const auto properties = knowledge->headsetProperties(pid);
    if (!properties) {
        logger_.error("Failed to construct device model for peripheral " + idText);
        return finish(false);
    }

    // 15: the device.
    const std::int64_t colorCode = effectiveColorCode(adv, *properties);
    const auto caseState = properties->hasChargingCase ? chargingCaseState(adv) : std::nullopt;
    auto batteries = makeBatteries(adv, payloadLength >= 11, payloadLength >= 12, payloadLength >= 13,
                                   properties->hasChargingCase, properties->isSpecialBeatsDevice, idText,
                                   BatteryLevelEncoding::clearNibbles, aggregator_);
    const auto status = headsetStatus(adv);
    const bool leftPrimary = adv.isLeftBudPrimary();
    const auto [inEar, inCase] = budStates(status, leftPrimary);
    auto mergedInEar = inEar;
    auto mergedInCase = inCase;
    aggregator_.applyRememberedBudStates(mergedInEar, mergedInCase, idText, leftPrimary);
    aggregator_.rememberBudStates(inEar, inCase, idText, leftPrimary);
    // A guessed identity is shown but names no address: nothing routes audio
    // to it or finds battery alerts through it.
    const WexBase::Data address = identity->isVerified ? identity->address.dataRepresentation()
                                                       : WexFoundation::WCBluetoothAddress::invalid().dataRepresentation();
    const auto hostLSB = adv.hostLSB();

    Device device{.source = WexFoundation::DeviceSource::local(),
                  .kind = WexFoundation::DeviceKind::headset,
                  .id = idText,
                  .productId = pid,
                  .brand = properties->brand,
                  .marketingName = properties->marketingName,
                  .updatedAt = {WexBase::Date{now()}},
                  .name = identity->name.value_or(properties->marketingName),
                  .model = model,
                  .colorCode = colorCode,
                  .batteries = std::move(batteries),
                  .needsSetup = status.contains(WexFoundation::HeadsetStatus::outOfBoxMode),
                  .chargingCase = caseState,
                  .isPaired = identity->isPaired,
                  .distance = distance(newRSSI, false),
                  .status = status,
                  .audioState = ingestedAudioState(adv.audioState()),
                  .address = address,
                  .lastHostAddressLSB = WexBase::Data(hostLSB.begin(), hostLSB.end()),
                  .smoothedRSSI = newRSSI.smoothed,
                  .rssiFloor = newRSSI.floor,
                  .rssiCeiling = newRSSI.ceiling,
                  .isConnectedToHost = false,
                  ._inEarState = mergedInEar,
                  ._inCaseState = mergedInCase,
                  .isBLEDevice = true};

    // 16: the smart charging case.
    const auto headsetProperties = WexFoundation::DeviceKnowledgeManager::shared()->headsetProperties(device);
    if (headsetProperties && headsetProperties->chargingCaseProductID &&
        !device.battery(Battery::Position::chargingCase)) {
        const auto cached = cachedSmartChargingCase(device.id);
        if (cached) {
            mergeSmartChargingCase(device, *cached, false);
            logger_.debug("🐚 Updated device with smart charging case battery from cache: " +
                          device.batteriesDescription());
        } else {
            // The replay may match a remembered case to this headset: take it at once.
            reingestSmartChargingCases(*headsetProperties->chargingCaseProductID);
            const auto matched = cachedSmartChargingCase(device.id);
            if (matched) mergeSmartChargingCase(device, *matched, false);
        }
    }

    // 17: a short advertisement keeps the main battery it had.
    if (payloadLength <= 10 && !device.battery(Battery::Position::main) && previousDevice) {
        if (auto main = previousDevice->battery(Battery::Position::main))
            device.updateBattery(Battery::Position::main, *main);
    }

    // 18
    record.device = device;

    // 19: report.
    if (!identity->isPaired) return finish(false);
    if (isStale()) {
        logger_.debug("Advertisement of a peripheral forgotten meanwhile ignored");
        return;
    }
    if (!previousDevice) {
        reportedPeripherals_.withLock([&](auto& reported) { reported.insert(id); });
        enqueueReport([device](ModernBLEDeviceScanner& self) { self.callbacks_.value().deviceFound(device); });
    } else {
        const auto changes = DeviceChanges::make(rssiChange, advertisementChange);
        if (!changes.isEmpty()) {
            reportedPeripherals_.withLock([&](auto& reported) { reported.insert(id); });
            enqueueReport([old = *previousDevice, device, changes](ModernBLEDeviceScanner& self) {
                self.callbacks_.value().deviceChanged(old, device, changes);
            });
        }
    }
    // 20
    finish(true);
}

} // namespace WexCore

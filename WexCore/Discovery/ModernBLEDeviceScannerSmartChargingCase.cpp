// Smart charging cases: finding the headset a separately advertised case
// belongs to, remembering the pair, and merging the case into the headset.

#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"

#include "WexCore/Discovery/SmartChargingCaseMerge.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

namespace WexCore {

using WexBase::UUID;
using WexFoundation::Device;

void ModernBLEDeviceScanner::handleSmartChargingCase(const SmartChargingCase& smartCase) {
    handleSmartChargingCase(smartCase, false);
}

void ModernBLEDeviceScanner::handleSmartChargingCase(const SmartChargingCase& smartCase, bool replay) {
    const double heardAt = now();
    if (!replay) smartChargingCaseLastSeen_.withLock([&](auto& table) { table.insert_or_assign(smartCase.id, heardAt); });

    // 1: a headset whose case keeps advertising is present.
    const auto headset = budDeviceUUIDBySmartChargingCaseID_.withLock([&](const auto& table) -> std::optional<UUID> {
        const auto found = table.find(smartCase.id);
        if (found == table.end()) return std::nullopt;
        return found->second;
    });
    if (headset) {
        lastAdvertisementTimestampByUUID_.withLock([&](auto& table) {
            if (const auto found = table.find(*headset); found != table.end()) found->second = heardAt;
        });
    }

    // 2, 3: the change test (a replay of a remembered state passes it, so a
    // headset heard after its case is matched to it).
    const auto previous = smartChargingCasePreviousStateByID_.withLock(
        [&](const auto& table) -> std::optional<SmartChargingCase> {
            const auto found = table.find(smartCase.id);
            if (found == table.end()) return std::nullopt;
            return found->second;
        });
    if (!replay && !smartCase.hasMeaningfulChange(previous)) return;
    smartChargingCasePreviousStateByID_.withLock([&](auto& table) { table.insert_or_assign(smartCase.id, smartCase); });

    // 4
    const auto match = correspondingDevice(smartCase);
    if (!match) {
        logger_.debug("🐚 Couldn't find corresponding device to update with charging case information");
        return;
    }
    // 5, 6, 7
    if (deviceDescriptions_) {
        const auto known = deviceDescriptions_->knownChargingCaseIDByDeviceID();
        const auto found = known.find(match->headsetID);
        if (found == known.end() || found->second != smartCase.id) {
            deviceDescriptions_->registerChargingCase(smartCase.id, match->headsetID);
        }
    }
    budDeviceUUIDBySmartChargingCaseID_.withLock(
        [&](auto& table) { table.insert_or_assign(smartCase.id, match->headsetID); });
    smartChargingCaseCacheByBudDeviceID_.withLock(
        [&](auto& table) { table.insert_or_assign(match->device.id, smartCase); });

    // 8, 9
    Device merged = match->device;
    mergeSmartChargingCase(merged, smartCase, match->fromRegistry);
    if (merged == match->device) {
        if (match->fromRegistry) {
            enqueueReport([device = match->device](ModernBLEDeviceScanner& self) {
                self.callbacks_.value().deviceFound(device);
            });
        }
        return;
    }
    merged.updatedAt = {WexBase::Date{now()}};
    enqueueReport([old = match->device, merged](ModernBLEDeviceScanner& self) {
        self.callbacks_.value().deviceChanged(old, merged, DeviceChanges::advertisementData);
    });
}

void ModernBLEDeviceScanner::reingestSmartChargingCases(std::int64_t productID) {
    std::vector<SmartChargingCase> cases;
    for (const auto& [identifier, smartCase] : smartChargingCasePreviousStateByID_.value()) {
        if (smartCase.properties.productID == productID) cases.push_back(smartCase);
    }
    for (const auto& smartCase : cases) {
        logger_.debug("Reingesting charging case " + smartCase.description());
        handleSmartChargingCase(smartCase, true);
    }
}

std::optional<ModernBLEDeviceScanner::CorrespondingDevice> ModernBLEDeviceScanner::correspondingDevice(
    const SmartChargingCase& smartCase) const {
    const auto records = perDeviceAdvertisementInfo_.value();

    // 1: the headset this case was matched to, while it is tracked.
    const auto known = budDeviceUUIDBySmartChargingCaseID_.withLock([&](const auto& table) -> std::optional<UUID> {
        const auto found = table.find(smartCase.id);
        if (found == table.end()) return std::nullopt;
        return found->second;
    });
    if (known) {
        if (const auto found = records.find(*known); found != records.end() && found->second.device)
            return CorrespondingDevice{*found->second.device, *known, false};
    }

    // 2: the Find My peers that list the case.
    const std::string caseText = smartCase.id.uuidString();
    std::vector<FindMyPeer> peers;
    for (const auto& [identifier, peer] : findMyPeers_.value()) {
        if (std::find(peer.peerIdentifiers.begin(), peer.peerIdentifiers.end(), caseText) != peer.peerIdentifiers.end())
            peers.push_back(peer);
    }

    // 3: the registry's headset of the case, with a peer of part 0.
    const auto caseMap = deviceDescriptions_ ? deviceDescriptions_->deviceIDByKnownChargingCaseID()
                                             : std::map<UUID, UUID>{};
    const auto registered = caseMap.find(smartCase.id);
    if (registered != caseMap.end()) {
        if (auto description = deviceDescriptions_->fetch(registered->second.uuidString(), std::nullopt)) {
            const bool partZero = std::any_of(peers.begin(), peers.end(), [](const FindMyPeer& peer) {
                return peer.partIdentifier && *peer.partIdentifier == 0;
            });
            if (partZero) {
                if (auto device = makeRegistryDevice(smartCase, *description))
                    return CorrespondingDevice{std::move(*device), registered->second, true};
            }
        }
    }

    // 4: the first named peer, by the name of a tracked peripheral.
    const auto named = std::find_if(peers.begin(), peers.end(), [](const FindMyPeer& peer) { return peer.name.has_value(); });
    if (named != peers.end()) {
        for (const auto& [identifier, info] : records) {
            if (info.peripheral.name != named->name) continue;
            if (info.device) return CorrespondingDevice{*info.device, info.peripheral.identifier, false};
            break;
        }
        return std::nullopt;
    }

    // 5: without Find My peers: the one tracked headset the registry pairs
    // with this case, else the one tracked headset of the case's product.
    if (registered != caseMap.end()) {
        std::vector<const ProximityPairingAdvertisementInfo*> candidates;
        for (const auto& [identifier, info] : records) {
            if (info.device && info.device->isPaired && identifier == registered->second) candidates.push_back(&info);
        }
        if (candidates.size() == 1)
            return CorrespondingDevice{*candidates.front()->device, candidates.front()->peripheral.identifier, false};
    }
    std::vector<const ProximityPairingAdvertisementInfo*> sameProduct;
    for (const auto& [identifier, info] : records) {
        if (info.device && info.device->productId == smartCase.properties.headsetProductID) sameProduct.push_back(&info);
    }
    if (sameProduct.size() == 1 && sameProduct.front()->device->isPaired)
        return CorrespondingDevice{*sameProduct.front()->device, sameProduct.front()->peripheral.identifier, false};
    return std::nullopt;
}

std::optional<Device> ModernBLEDeviceScanner::makeRegistryDevice(const SmartChargingCase& smartCase,
                                                                 const WexFoundation::DeviceDescription& description) {
    if (!smartCase.primaryBudBattery && !smartCase.secondaryBudBattery) return std::nullopt;
    const auto knowledge = WexFoundation::DeviceKnowledgeManager::shared();
    const auto properties = description.headsetProperties(*knowledge);
    if (!properties || !properties->chargingCaseProductID ||
        *properties->chargingCaseProductID != smartCase.properties.productID)
        return std::nullopt;
    if (!description.address) return std::nullopt;
    return WexFoundation::deviceFromDescription(description, *knowledge, WexFoundation::WCBluetoothAddress(*description.address));
}

} // namespace WexCore

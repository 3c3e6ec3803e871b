// Smart charging cases: finding the headset a separately advertised case
// belongs to, remembering the pair, and merging the case into the headset.

#include "WexCore/Discovery/ModernBLEDeviceScanner.hpp"

#include "WexCore/Discovery/SmartChargingCaseMerge.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

namespace WexCore {

using WexBase::UUID;
using WexFoundation::Device;

void ModernBLEDeviceScanner::handleSmartChargingCase(const SmartChargingCase& smartCase) {
    mutate([&] { handleSmartChargingCase(smartCase, false); });
}

void ModernBLEDeviceScanner::handleSmartChargingCase(const SmartChargingCase& smartCase, bool replay) {
    auto& current = state();
    const double heardAt = now();
    if (!replay) current.smartChargingCaseLastSeen.insert_or_assign(smartCase.id, heardAt);

    // A headset whose case keeps advertising is present.
    if (const auto headset = current.budDeviceUUIDBySmartChargingCaseID.find(smartCase.id);
        headset != current.budDeviceUUIDBySmartChargingCaseID.end()) {
        auto& timestamps = current.lastAdvertisementTimestamps;
        if (const auto found = timestamps.find(headset->second); found != timestamps.end()) found->second = heardAt;
    }

    // The change test (a replay of a remembered state passes it, so a
    // headset heard after its case is matched to it).
    auto& previousStates = current.smartChargingCasePreviousStateByID;
    const auto previousFound = previousStates.find(smartCase.id);
    const auto previous = previousFound == previousStates.end() ? std::nullopt
                                                                : std::optional<SmartChargingCase>(previousFound->second);
    if (!replay && !smartCase.hasMeaningfulChange(previous)) return;
    previousStates.insert_or_assign(smartCase.id, smartCase);

    // The headset of the case, remembered in the registry and here.
    const auto match = correspondingDevice(smartCase);
    if (!match) {
        logger_.debug("🐚 Couldn't find corresponding device to update with charging case information");
        return;
    }
    if (deviceDescriptions_) {
        const auto known = deviceDescriptions_->knownChargingCaseIDByDeviceID();
        const auto found = known.find(match->headsetID);
        if (found == known.end() || found->second != smartCase.id) {
            deviceDescriptions_->registerChargingCase(smartCase.id, match->headsetID);
        }
    }
    current.budDeviceUUIDBySmartChargingCaseID.insert_or_assign(smartCase.id, match->headsetID);
    current.smartChargingCaseByBudDeviceID.insert_or_assign(match->device.id, smartCase);

    // The merged headset, reported when the case changed it (a registry
    // device is reported found either way).
    Device merged = match->device;
    mergeSmartChargingCase(merged, smartCase, match->fromRegistry);
    if (merged == match->device) {
        if (match->fromRegistry) {
            enqueueReport([device = match->device](ModernBLEDeviceScanner& self) {
                self.snapshot()->callbacks->deviceFound(device);
            });
        }
        return;
    }
    merged.updatedAt = {WexBase::Date{now()}};
    enqueueReport([old = match->device, merged](ModernBLEDeviceScanner& self) {
        self.snapshot()->callbacks->deviceChanged(old, merged, DeviceChanges::advertisementData);
    });
}

void ModernBLEDeviceScanner::reingestSmartChargingCases(std::int64_t productID) {
    mutate([&] {
        std::vector<SmartChargingCase> cases;
        for (const auto& [identifier, smartCase] : state().smartChargingCasePreviousStateByID) {
            if (smartCase.properties.productID == productID) cases.push_back(smartCase);
        }
        for (const auto& smartCase : cases) {
            logger_.debug("Reingesting charging case " + smartCase.description());
            handleSmartChargingCase(smartCase, true);
        }
    });
}

std::optional<ModernBLEDeviceScanner::CorrespondingDevice> ModernBLEDeviceScanner::correspondingDevice(
    const SmartChargingCase& smartCase) const {
    WEX_ASSERT_ON_QUEUE(queue_);
    const auto& records = state_.records;
    const auto& links = state_.budDeviceUUIDBySmartChargingCaseID;
    const auto& findMyPeers = state_.findMyPeers;

    // The headset this case was matched to, while it is tracked.
    if (const auto known = links.find(smartCase.id); known != links.end()) {
        if (const auto found = records.find(known->second); found != records.end() && found->second->device)
            return CorrespondingDevice{*found->second->device, known->second, false};
    }

    // The Find My peers that list the case.
    const std::string caseText = smartCase.id.uuidString();
    std::vector<FindMyPeer> peers;
    for (const auto& [identifier, peer] : findMyPeers) {
        if (std::find(peer.peerIdentifiers.begin(), peer.peerIdentifiers.end(), caseText) != peer.peerIdentifiers.end())
            peers.push_back(peer);
    }

    // The registry's headset of the case, with a peer of part 0.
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

    // The first named peer, by the name of a tracked peripheral.
    const auto named = std::find_if(peers.begin(), peers.end(), [](const FindMyPeer& peer) { return peer.name.has_value(); });
    if (named != peers.end()) {
        for (const auto& [identifier, info] : records) {
            if (info->peripheral.name != named->name) continue;
            if (info->device) return CorrespondingDevice{*info->device, info->peripheral.identifier, false};
            break;
        }
        return std::nullopt;
    }

    // Without Find My peers: the one tracked headset the registry pairs
    // with this case, else the one tracked headset of the case's product.
    if (registered != caseMap.end()) {
        std::vector<const ProximityPairingAdvertisementInfo*> candidates;
        for (const auto& [identifier, info] : records) {
            if (info->device && info->device->isPaired && identifier == registered->second) candidates.push_back(info.get());
        }
        if (candidates.size() == 1)
            return CorrespondingDevice{*candidates.front()->device, candidates.front()->peripheral.identifier, false};
    }
    std::vector<const ProximityPairingAdvertisementInfo*> sameProduct;
    for (const auto& [identifier, info] : records) {
        if (info->device && info->device->productId == smartCase.properties.headsetProductID) sameProduct.push_back(info.get());
    }
    if (sameProduct.size() == 1 && sameProduct.front()->device->isPaired)
        return CorrespondingDevice{*sameProduct.front()->device, sameProduct.front()->peripheral.identifier, false};
    return std::nullopt;
}

std::optional<Device> ModernBLEDeviceScanner::makeRegistryDevice(const SmartChargingCase& smartCase,
                                                                 const WexFoundation::DeviceDescription& description) const {
    if (!smartCase.primaryBudBattery && !smartCase.secondaryBudBattery) return std::nullopt;
    const auto properties = description.headsetProperties(*knowledge_);
    if (!properties || !properties->chargingCaseProductID ||
        *properties->chargingCaseProductID != smartCase.properties.productID)
        return std::nullopt;
    if (!description.address) return std::nullopt;
    return WexFoundation::deviceFromDescription(description, *knowledge_, WexFoundation::WCBluetoothAddress(*description.address));
}

} // namespace WexCore

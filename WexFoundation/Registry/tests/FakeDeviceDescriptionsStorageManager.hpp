#pragma once

// A device registry for tests: stored descriptions, the address index,
// custom names, custom symbol configurations and known charging cases held in
// public fields, handed to what a test builds over it. Its lookups are the seam's own (by id or alternate
// id, else by address; custom names also through a found record's alternate
// ids); it keeps no audio devices.

#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class FakeDeviceDescriptionsStorageManager : public WexFoundation::DeviceDescriptionsStorageManager {
public:
    std::vector<WexFoundation::DeviceDescription> descriptions;
    std::map<WexFoundation::Data, std::set<std::string>> identifiersByAddress;
    std::map<std::string, std::string> customNames; // by any id of the device
    std::map<WexFoundation::UUID, WexFoundation::UUID> knownChargingCases;       // case to headset
    std::map<WexFoundation::UUID, WexFoundation::UUID> chargingCasesByDevice;    // headset to case
    std::map<std::string, WexFoundation::DeviceCustomSFSymbolConfiguration> customSymbols; // by device id
    std::vector<std::string> ignoredIdentifiers;

    std::vector<std::string> ignoredDeviceIdentifiers() const override { return ignoredIdentifiers; }
    void setIgnoredDeviceIdentifiers(std::vector<std::string> identifiers) override {
        ignoredIdentifiers = std::move(identifiers);
    }

    WexFoundation::AudioDeviceDescriptorReconciliationResult addOrUpdateAudioDevices(
        const std::vector<WexFoundation::AudioDeviceDescriptor>&, bool, bool) override {
        return {};
    }

    std::vector<WexFoundation::DeviceDescription> devices() const override { return descriptions; }

protected:
    // Lookups scan the field itself, as the persistent registry scans its snapshot.
    std::shared_ptr<const std::vector<WexFoundation::DeviceDescription>> recordsForLookup() const override {
        return {std::shared_ptr<void>(), &descriptions};
    }
    std::shared_ptr<const std::map<std::string, std::string>> customNamesForLookup() const override {
        return {std::shared_ptr<void>(), &customNames};
    }

public:

    std::set<std::string> deviceIdentifiers(const WexFoundation::Data& address) const override {
        const auto found = identifiersByAddress.find(address);
        return found == identifiersByAddress.end() ? std::set<std::string>{} : found->second;
    }

    std::map<WexFoundation::UUID, WexFoundation::UUID> deviceIDByKnownChargingCaseID() const override {
        return knownChargingCases;
    }
    std::map<WexFoundation::UUID, WexFoundation::UUID> knownChargingCaseIDByDeviceID() const override {
        return chargingCasesByDevice;
    }
    void registerChargingCase(const WexFoundation::UUID& caseID, const WexFoundation::UUID& deviceID) override {
        chargingCasesByDevice.insert_or_assign(deviceID, caseID);
        knownChargingCases.insert_or_assign(caseID, deviceID);
    }

    std::optional<WexFoundation::DeviceCustomSFSymbolConfiguration> customSFSymbolConfiguration(
        const std::optional<std::string>& id) const override {
        if (!id) return std::nullopt;
        if (const auto found = customSymbols.find(*id); found != customSymbols.end()) return found->second;
        if (const auto record = fetch(*id, std::nullopt)) {
            for (const auto& known : alternateIDs(*record)) {
                if (const auto found = customSymbols.find(known); found != customSymbols.end()) return found->second;
            }
            if (const auto found = customSymbols.find(record->id); found != customSymbols.end()) return found->second;
        }
        return std::nullopt;
    }

    void setCustomSFSymbolConfiguration(const std::optional<WexFoundation::DeviceCustomSFSymbolConfiguration>& configuration,
                                        const std::string& id, const std::optional<WexFoundation::Data>& address) override {
        const auto record = fetch(id, address);
        const std::string key = record ? record->id : id;
        if (configuration) {
            customSymbols.insert_or_assign(key, *configuration);
        } else {
            customSymbols.erase(key);
        }
    }
};


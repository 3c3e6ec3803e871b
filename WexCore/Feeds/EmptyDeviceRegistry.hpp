#pragma once

// A device registry that knows no device and keeps nothing: what the headset
// feed runs on where no registry exists (replays, benchmarks).

#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

namespace WexCore {

class EmptyDeviceRegistry final : public WexFoundation::DeviceDescriptionsStorageManager {
public:
    WexFoundation::AudioDeviceDescriptorReconciliationResult addOrUpdateAudioDevices(
        const std::vector<WexFoundation::AudioDeviceDescriptor>&, bool, bool) override {
        return {};
    }
    std::map<WexBase::UUID, WexBase::UUID> knownChargingCaseIDByDeviceID() const override { return {}; }
    std::map<WexBase::UUID, WexBase::UUID> deviceIDByKnownChargingCaseID() const override { return {}; }
    void registerChargingCase(const WexBase::UUID&, const WexBase::UUID&) override {}
};

} // namespace WexCore

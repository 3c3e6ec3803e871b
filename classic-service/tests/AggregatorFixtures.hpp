#pragma once

// Sources of the device data aggregator that the tests script: the accessory
// power sources the platform would describe, and a Dovez HID repository
// holding readings by address.

#include "classic-service/Aggregator/ClassicDeviceDataAggregator.hpp"
#include "classic-service/Aggregator/HIDBatteryRepository.hpp"
#include "classic-service/tests/ProfileFixtures.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "platform/power/AccessoryPowerSources.hpp"
#include "testing/TemporaryFolder.hpp"
#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <map>
#include <vector>

namespace ClassicPeerAgentTesting {

// Power-source descriptions the test sets; every read answers the current set.
class ScriptedPowerSources final : public platform::power::AccessoryPowerSources {
public:
    std::optional<std::vector<WexBase::Value::Dictionary>> read() override {
        WexBase::UnfairLockGuard guard(lock_);
        return descriptions_;
    }
    void set(std::vector<WexBase::Value::Dictionary> descriptions) {
        WexBase::UnfairLockGuard guard(lock_);
        descriptions_ = std::move(descriptions);
    }

private:
    WexBase::UnfairLock lock_;
    std::vector<WexBase::Value::Dictionary> descriptions_ WEX_GUARDED_BY(lock_);
};

// One accessory's single battery as the platform describes it.
inline WexBase::Value::Dictionary powerSource(const std::string& address, std::int64_t percent,
                                              const char* transport = "Bluetooth") {
    return WexBase::Value::Dictionary{
        {"Accessory Identifier", address}, {"Transport Type", transport}, {"Type", "Accessory Source"},
        {"Name", "Pad"},           {"Power Source ID", 1},      {"Power Source State", "Battery Power"},
        {"Current Capacity", percent}, {"Max Capacity", 100},   {"Part Identifier", "Single"}};
}

// The description with the accessory's identity.
inline WexBase::Value::Dictionary withIdentity(WexBase::Value::Dictionary description, std::int64_t vendorID,
                                               std::int64_t source, std::int64_t productID) {
    description.set("Vendor ID", vendorID);
    description.set("Vendor ID Source", source);
    description.set("Product ID", productID);
    return description;
}

// Readings by address; apply() writes the main battery, and "USB" for a
// wired accessory that is not connected over Bluetooth.
class ScriptedHIDRepository final : public ClassicPeerAgent::HIDBatteryRepository {
public:
    void activate() override {}
    void refresh() override { ++refreshes; }
    void apply(WexClassic::BluetoothClassicDeviceData& record) override {
        const auto reading = liveDeviceData(record);
        if (!reading) return;
        record.batteryLevelMain = static_cast<double>(reading->batteryPercent) / 100.0;
        record.batteryStateMain = reading->isCharging() ? 1 : 0;
        record.isReportingBatteryPercent = true;
        if (reading->transportType == "USB" && record.connectionState != 2) record.transportType = "USB";
    }
    std::optional<ClassicPeerAgent::WCDovezHIDDeviceData> liveDeviceData(
        const WexClassic::BluetoothClassicDeviceData& record) override {
        WexBase::UnfairLockGuard guard(lock_);
        const auto found = readings_.find(record.address);
        if (found == readings_.end()) return std::nullopt;
        return found->second;
    }
    void setDeviceDataChanged(std::function<void(const ClassicPeerAgent::WCDovezHIDDeviceData&)> handler) override {
        WexBase::UnfairLockGuard guard(lock_);
        changed_ = std::move(handler);
    }

    // Stores the reading and tells the aggregator, as the repository does on its queue.
    void set(const ClassicPeerAgent::WCDovezHIDDeviceData& reading) {
        std::function<void(const ClassicPeerAgent::WCDovezHIDDeviceData&)> changed;
        {
            WexBase::UnfairLockGuard guard(lock_);
            readings_.insert_or_assign(reading.address, reading);
            changed = changed_;
        }
        if (changed) changed(reading);
    }
    void remove(const WexBase::Data& address) {
        WexBase::UnfairLockGuard guard(lock_);
        readings_.erase(address);
    }

    std::atomic<int> refreshes{0};

private:
    WexBase::UnfairLock lock_;
    std::map<WexBase::Data, ClassicPeerAgent::WCDovezHIDDeviceData> readings_ WEX_GUARDED_BY(lock_);
    std::function<void(const ClassicPeerAgent::WCDovezHIDDeviceData&)> changed_ WEX_GUARDED_BY(lock_);
};

// Every source of an aggregator, scripted, working on `queue`; the profile
// database times its throttle on `clock` and stores into a private folder.
struct ScriptedAggregatorSources {
    ScriptedAggregatorSources(platform::dispatch::DispatchQueue queue, platform::dispatch::Clock* clock)
        : queue(queue), provider(powerSources, queue),
          applier(ClassicPeerAgent::PowerSourceApplier::create({.provider = &provider, .queue = queue})),
          profiles(ClassicPeerAgent::ClassicDeviceProfileDatabase::create(
              {.source = report,
               .knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(),
               .defaults = defaults.get(),
               .clock = clock})) {}

    // The aggregator's options with these sources (the five functions left to the caller).
    ClassicPeerAgent::ClassicDeviceDataAggregatorOptions options() {
        ClassicPeerAgent::ClassicDeviceDataAggregatorOptions result;
        result.psObserver = &observer;
        result.queue = queue;
        result.powerSourceApplier = applier;
        result.hidRepo = hid;
        result.profileDatabase = profiles;
        return result;
    }
    // Publishes the descriptions as the provider's current list.
    void setPowerSources(std::vector<WexBase::Value::Dictionary> descriptions) {
        powerSources->set(std::move(descriptions));
        queue.sync([this] { provider.refresh(); });
    }

    platform::dispatch::DispatchQueue queue;
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> defaults = platform::defaults::Defaults::open("service", folder.path());
    std::shared_ptr<ScriptedPowerSources> powerSources = std::make_shared<ScriptedPowerSources>();
    WexClassic::AccessoryPowerSourcesProvider provider;
    std::shared_ptr<ClassicPeerAgent::PowerSourceApplier> applier;
    std::shared_ptr<ScriptedHIDRepository> hid = std::make_shared<ScriptedHIDRepository>();
    std::shared_ptr<ScriptedReport> report = std::make_shared<ScriptedReport>();
    std::shared_ptr<ClassicPeerAgent::ClassicDeviceProfileDatabase> profiles;
    std::shared_ptr<platform::notify::NotifyCenter> center = platform::notify::NotifyCenter::open(folder.path() / "notify");
    WexClassic::PSNotificationObserver observer{center, queue};
};

} // namespace ClassicPeerAgentTesting

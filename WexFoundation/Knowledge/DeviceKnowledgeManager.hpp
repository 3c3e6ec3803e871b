#pragma once

// What the process knows of device models: the device characteristics map in
// force (headset catalogue, model table, mobile-device classes) and a memo of
// lookups (DeviceKnowledgeCache). The shared instance is created on first use
// and can be replaced, by the manager that loads the signed remote map or by
// a test; a replaced manager takes its memo with it.
//
//   auto knowledge = DeviceKnowledgeManager::shared();
//   if (auto properties = knowledge->headsetProperties(0x2014)) { ... }
//   const auto model = knowledge->effectiveModel("Device1,8194");
//
// Every call may be made from any thread and never fails.

#include "WexFoundation/Device/ChargingCaseProperties.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeCache.hpp"
#include "WexFoundation/Knowledge/HeadsetProperties.hpp"
#include "WexFoundation/Knowledge/MobileDeviceClassInfo.hpp"
#include "WexFoundation/Knowledge/MobileDeviceIDMap.hpp"

#include "WexBase/SharedInstance.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexFoundation {

class DeviceKnowledgeManager {
public:
    virtual ~DeviceKnowledgeManager() = default;

    // The process's manager; an InMemoryDeviceKnowledgeManager with an empty
    // map until replaceShared() installs another. Tests override it with
    // sharedInstance().overrideForTesting().
    static std::shared_ptr<DeviceKnowledgeManager> shared() { return sharedInstance().get(); }
    static void replaceShared(std::shared_ptr<DeviceKnowledgeManager> manager) {
        sharedInstance().replace(std::move(manager));
    }
    static WexBase::SharedInstance<DeviceKnowledgeManager>& sharedInstance();

    // The catalogue entry of a Bluetooth product identifier, or none; cached.
    virtual std::optional<HeadsetProperties> headsetProperties(std::int64_t productID) = 0;
    // The entry of a separately advertised charging case's product
    // identifier, or none.
    virtual std::optional<ChargingCaseProperties> chargingCaseProperties(std::int64_t productID) = 0;
    // A model beginning with "Device1," replaced by its entry in the map's
    // model table when there is one; any other model unchanged; cached.
    virtual std::string effectiveModel(const std::string& model) = 0;
    // The map's entry for a mobile-device class raw value, or none (logged:
    // a fault when the map has no class table, an error when the table has no
    // entry). Not memoised.
    virtual std::optional<MobileDeviceClassInfo> mobileDeviceName(const std::string& classRawValue) = 0;
    // The industrial design of a mobile device's hardware model: the first
    // model entry of the map's table that matches, else the first prefix
    // entry, else none. Found answers are memoised under the model as given.
    virtual std::optional<std::string> mobileDeviceIndustrialDesign(const std::string& model) = 0;

    DeviceKnowledgeCache& cache() { return cache_; }

private:
    DeviceKnowledgeCache cache_;
};

// The tables of a device characteristics map that the calls above read.
struct DeviceCharacteristicsTables {
    std::int64_t version = 0;
    std::map<std::int64_t, HeadsetProperties> headsets{};
    // Charging cases by their own product identifier.
    std::map<std::int64_t, ChargingCaseProperties> chargingCases{};
    // Model text ("Device1,8194") to the model it stands for.
    std::map<std::string, std::string> models{};
    // Absent when the map has no class table.
    std::optional<std::map<std::string, MobileDeviceClassInfo>> mobileDeviceClasses =
        std::map<std::string, MobileDeviceClassInfo>{};
    // Mobile-device hardware models to industrial designs, in order.
    std::vector<MobileDeviceIDMap> mobileDeviceIDs{};
};

// Answers from tables held in memory, for processes and tests without the
// remote map. setTables() puts a new map in force (memoised answers stay).
// Logs to the DiskLog category "DeviceKnowledgeManager" unless given another
// line sink.
class InMemoryDeviceKnowledgeManager : public DeviceKnowledgeManager {
public:
    enum class LogLevel { error, fault };
    using LogLine = std::function<void(LogLevel, const std::string&)>;

    explicit InMemoryDeviceKnowledgeManager(DeviceCharacteristicsTables tables = {}, LogLine log = {});

    void setTables(DeviceCharacteristicsTables tables);
    // How often mobileDeviceName() consulted the tables.
    std::size_t mobileDeviceNameLookups() const;

    std::optional<HeadsetProperties> headsetProperties(std::int64_t productID) override;
    std::optional<ChargingCaseProperties> chargingCaseProperties(std::int64_t productID) override;
    std::string effectiveModel(const std::string& model) override;
    std::optional<MobileDeviceClassInfo> mobileDeviceName(const std::string& classRawValue) override;
    std::optional<std::string> mobileDeviceIndustrialDesign(const std::string& model) override;

private:
    std::shared_ptr<const DeviceCharacteristicsTables> tablesInForce() const;

    LogLine log_;
    mutable WexBase::UnfairLock lock_;
    std::shared_ptr<const DeviceCharacteristicsTables> tables_ WEX_GUARDED_BY(lock_);
    std::size_t mobileDeviceNameLookups_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace WexFoundation

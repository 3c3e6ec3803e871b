#pragma once

// The persistent device registry over a real settings store in a temporary
// folder (SettingsStoreFixture): the app-group scope is the test's suite, the
// iCloud store is the scriptable in-memory one, and the main queue runs on a
// manual clock. A catalogue in which product 8194 has a charging case and
// "Device1,8194" stands for "ZorPods2,1" is in force.

#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "WexFoundation/Settings/tests/SettingsStoreFixture.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace WexFoundation::RegistryTesting {
using Registry = PersistentDeviceDescriptionsStorageManager;

inline const Data kRegistryAddressA{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
inline const Data kRegistryAddressB{0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB};
inline const Data kRegistryAddressC{0x01, 0x02, 0x03, 0x04, 0x05, 0x06};

inline DeviceDescription registryHeadset(std::string id, std::optional<Data> address, std::string name = "ZorPods",
                                         std::string model = "ZorPods2,1", std::optional<std::int64_t> pid = 8194) {
    return DeviceDescription{._source = DeviceSource::local(),
                             .id = std::move(id),
                             .kind = DeviceKind::headset,
                             .name = std::move(name),
                             .model = std::move(model),
                             .createdAt = Date{700000000},
                             .marketingName = "ZorPods",
                             .pid = pid,
                             .address = address,
                             .addressLSB = address ? std::optional<Data>(bluetoothAddressLSB(*address)) : std::nullopt,
                             .colorCode = 1};
}

// A charging case stored as a headset record of its own.
inline DeviceDescription registryStandaloneCase(std::string id, std::optional<Data> address,
                                                std::string name = "ZorPods") {
    auto record = registryHeadset(std::move(id), std::move(address), std::move(name), "Vendor65527-Device1,8194");
    record.vendor = DeviceVendor{.id = 0xFFF7, .companyName = "", .localizedBrandName = "", .source = VendorType::unknown};
    return record;
}

// Product 8194 has a charging case (8212) and stands for "ZorPods2,1";
// 8202 has none.
inline std::shared_ptr<DeviceKnowledgeManager> registryCatalogue() {
    DeviceCharacteristicsMap map;
    map.headsets = {
        {"Device1,8194", {.marketingName = "ZorPods", .hasChargingCase = true, .productID = 8194,
                          .chargingCaseProductID = 8212}},
        {"Device1,8202", {.marketingName = "Solo", .brand = "Beats", .productID = 8202}},
    };
    map.models = {{"Device1,8194", "ZorPods2,1"}, {"Device1,8202", "Solo1,1"}};
    return std::make_shared<InMemoryDeviceKnowledgeManager>(std::move(map));
}

// Counts calls and lets a test wait for one from another thread.
class CallCounter {
public:
    void hit() {
        {
            const std::lock_guard lock(mutex_);
            ++count_;
        }
        changed_.notify_all();
    }
    int count() {
        const std::lock_guard lock(mutex_);
        return count_;
    }
    // Waits up to ten seconds for at least `calls` calls.
    bool waitFor(int calls) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= calls; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_ = 0;
};

class RegistryTest : public SettingsTesting::SettingsStoreTest {
protected:
    std::shared_ptr<CompositeKeyValueStore> makeRegistryStore(bool observesCloud = true) {
        auto environment = this->environment(observesCloud);
        // Every group scope, the app group's included, is the test's suite.
        environment.defaults = [this](const SettingsScope& scope) -> platform::defaults::Defaults* {
            if (scope.isContainer()) return standard.get();
            if (scope.suiteName() != nullptr) return group.get();
            return nullptr;
        };
        return CompositeKeyValueStore::make({SettingsScope::cloud(), SettingsScope::appGroup(), SettingsScope::container()},
                                            5, 5, environment);
    }
    // A registry over `registryStore` (the test's store), dating audio
    // descriptors at 500, asking the test's catalogue and telling `signal`
    // of the devices it adds.
    std::shared_ptr<Registry> makeRegistry(std::shared_ptr<CompositeKeyValueStore> registryStore = nullptr,
                                           Registry::DeviceAddedSignal signal = {}) {
        return Registry::make(registryStore ? std::move(registryStore) : store, *group, catalogue,
                              {.clock = [] { return Date{500}; }, .signalDeviceAdded = std::move(signal)});
    }

    LogRecorder log{"DeviceDescriptionsStorage"};
    // What the registries of the test know of products.
    const std::shared_ptr<DeviceKnowledgeManager> catalogue = registryCatalogue();

    std::shared_ptr<CompositeKeyValueStore> store = makeRegistryStore();
};

} // namespace WexFoundation::RegistryTesting

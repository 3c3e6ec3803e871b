#pragma once

// The synced preferences over the settings-store fixture with a persistent
// device registry on the same store (so favourites and pins are real), two
// stored headsets, WEXLO_HOME in the test's folder (so disk logs stay out of
// the user's files), and child processes that change the parent's files.

#include "../SyncedPreferencesFixture.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Registry/PersistentDeviceDescriptionsStorageManager.hpp"

#include "testing/ScopedEnvironment.hpp"

namespace PreferencesTesting {

inline WexFoundation::DeviceDescription storedHeadset(std::string id, const char* address) {
    WexFoundation::DeviceDescription description;
    description.id = std::move(id);
    description.kind = WexFoundation::DeviceKind::headset;
    description.name = "Buds " + description.id;
    description.model = "Device1,1";
    description.address = WexFoundation::WCBluetoothAddress(std::string_view(address)).dataRepresentation();
    return description;
}

class RegistryPreferencesTest : public SyncedPreferencesTest {
private:
    WexTesting::ScopedEnvironment home_;

protected:
    ~RegistryPreferencesTest() override {
        prefs.reset();
        devices.reset();
        drainMain();
    }

    RegistryPreferencesTest() {
        home_.set("WEXLO_HOME", (root() / "home").string());
        devices = WexFoundation::PersistentDeviceDescriptionsStorageManager::make(
            store, *group, std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>());
        if (!isChild()) devices->setDevices({first, second});
        prefs = WexCore::SyncedPreferences::make({.store = store, .appGroupScope = groupScope(),
                                                  .groupDefaults = group.get(), .deviceDescriptions = devices,
                                                  .targetResolver = resolver, .keychain = keychain,
                                                  .secretsLockPath = root() / "HostSwapKeys.lock", .clock = &clock});
    }

    const WexFoundation::DeviceDescription first = storedHeadset("FIRST", "10:00:00:00:00:01");
    const WexFoundation::DeviceDescription second = storedHeadset("SECOND", "10:00:00:00:00:02");
    std::shared_ptr<WexFoundation::PersistentDeviceDescriptionsStorageManager> devices;
};

} // namespace PreferencesTesting

#pragma once

// The synced preferences over the settings-store fixture: real suite files
// in a temporary folder (a fresh home for every test), the in-memory iCloud
// store, a file keychain and the main queue and input-lock watch on one
// manual clock. Child processes of a test use the parent's folder.

#include "BatteryAlertStorageFixture.hpp"

#include "WexCore/Preferences/SyncedPreferences.hpp"

#include "WexFoundation/Registry/tests/FakeDeviceDescriptionsStorageManager.hpp"

#include "WexBase/ValuePropertyList.hpp"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace PreferencesTesting {

class RecordingRegistry : public FakeDeviceDescriptionsStorageManager {
public:
    void removeData(const WexFoundation::DeviceDescription& description) override { removed.push_back(description.id); }
    void removeAllDevices() override { descriptions.clear(); }
    // As the registry: the id is ignored, or an alternate id of the record found by id or address is.
    bool isIgnoredDevice(const std::string& id, const std::optional<WexFoundation::Data>& address) const override {
        std::set<std::string> identifiers{id};
        if (const auto record = fetch(id, address)) identifiers.merge(alternateIDs(*record));
        return std::any_of(ignoredIdentifiers.begin(), ignoredIdentifiers.end(),
                           [&](const std::string& ignored) { return identifiers.contains(ignored); });
    }
    std::vector<std::string> removed;
};

class SyncedPreferencesTest : public AlertStorageTesting::BatteryAlertStorageTest {
protected:
    ~SyncedPreferencesTest() override {
        prefs.reset();
        drainMain();
    }

    // The options of the fixture's preferences, for a test to add to.
    WexCore::SyncedPreferences::Options preferenceOptions() {
        return {.store = store,
                .appGroupScope = groupScope(),
                .groupDefaults = group.get(),
                .deviceDescriptions = registry,
                .targetResolver = resolver,
                .keychain = keychain,
                .secretsLockPath = root() / "HostSwapKeys.lock",
                .clock = &clock,
                .standardDefaults = standard.get()};
    }

    std::shared_ptr<WexCore::SyncedPreferences> makePreferences(
        std::shared_ptr<WexFoundation::CompositeKeyValueStore> over = nullptr,
        WexCore::DeviceAffinityManager::Options affinity = {}) {
        auto options = preferenceOptions();
        if (over) options.store = over;
        options.affinity = std::move(affinity);
        return WexCore::SyncedPreferences::make(std::move(options));
    }

    // The keys the group suite's file holds (registered defaults are not stored).
    WexFoundation::Value::Dictionary storedGroup() const {
        std::error_code missing;
        if (!std::filesystem::exists(group->path(), missing)) return {};
        std::ifstream file(group->path(), std::ios::binary);
        const WexFoundation::Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto root = WexBase::ValuePropertyList::read(bytes);
        return root.dictionaryValue() ? *root.dictionaryValue() : WexFoundation::Value::Dictionary{};
    }

    // Waits up to ten seconds for a change another process makes.
    template <class F>
    static bool eventually(F&& condition) {
        for (int wait = 0; wait < 2000; ++wait) {
            if (condition()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    std::shared_ptr<RecordingRegistry> registry = std::make_shared<RecordingRegistry>();
    std::shared_ptr<WexCore::SyncedPreferences> prefs;
};

} // namespace PreferencesTesting

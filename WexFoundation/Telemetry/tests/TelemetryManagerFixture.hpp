#pragma once

// Telemetry managers over real settings stores in a temporary folder: one
// computer's store is the fixture's (app-group suite `group`), a second
// computer's has its own suites and shares the in-memory iCloud store. The
// main queue runs on the fixture's manual clock; each manager gets a
// recording analytics client and the process roles the test chooses.

#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "WexFoundation/Settings/tests/SettingsStoreFixture.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"
#include "WexFoundation/Telemetry/WexTelemetryManager.hpp"

#include "platform/analytics/RecordingClient.hpp"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace WexFoundation::TelemetryTesting {
using platform::analytics::RecordingClient;

enum class Role { settingsApp, helper, otherProcess };

inline ProcessRoles rolesFor(Role role) {
    ProcessRoles roles;
    roles.wexloSettingsApp = role == Role::settingsApp;
    roles.wexloHelper = role == Role::helper;
    return roles;
}

inline DeviceDescription telemetryHeadset(std::string id, std::optional<std::int64_t> pid = 8194) {
    return DeviceDescription{.id = std::move(id), .kind = DeviceKind::headset, .name = "ZorPods", .model = "Device8,1",
                             .createdAt = Date{700000000}, .pid = pid};
}

class TelemetryManagerTest : public SettingsTesting::SettingsStoreTest {
protected:
    // A second computer: its own suites, the same iCloud store.
    struct OtherComputer {
        std::shared_ptr<platform::defaults::Defaults> group;
        std::shared_ptr<platform::defaults::Defaults> standard;
    };

    // A store over every scope in which any group suite is `groupSuite`.
    std::shared_ptr<CompositeKeyValueStore> makeTelemetryStore(std::shared_ptr<platform::defaults::Defaults> groupSuite,
                                                               std::shared_ptr<platform::defaults::Defaults> standardSuite) {
        auto environment = this->environment(true);
        environment.defaults = [groupSuite, standardSuite](const SettingsScope& scope) -> platform::defaults::Defaults* {
            if (scope.isContainer()) return standardSuite.get();
            if (scope.suiteName() != nullptr) return groupSuite.get();
            return nullptr;
        };
        environment.groupDefaults = [groupSuite]() -> platform::defaults::Defaults& { return *groupSuite; };
        return CompositeKeyValueStore::make({SettingsScope::cloud(), SettingsScope::appGroup(), SettingsScope::container()},
                                            5, 5, environment);
    }

    OtherComputer otherComputer() {
        const auto folder = root() / "OtherComputer";
        return {platform::defaults::Defaults::open(kGroup, folder), platform::defaults::Defaults::open("org.example.tool", folder)};
    }

    std::shared_ptr<WexTelemetryManager> makeManager(Role role, std::shared_ptr<CompositeKeyValueStore> onStore = nullptr,
                                                     std::shared_ptr<platform::analytics::Client> client = nullptr,
                                                     std::string relayURL = "https://telemetry.example.org/t") {
        return WexTelemetryManager::make({.store = onStore ? onStore : store,
                                          .client = client ? client : recorder,
                                          .roles = rolesFor(role),
                                          .rememberedDevices = [this] { return remembered; },
                                          .relayURL = std::move(relayURL)});
    }

    // Runs the main queue until work scheduled by work that ran is done too.
    void settle() {
        for (int i = 0; i < 4; ++i) drainMain();
    }
    // Moves the clock by `milliseconds`, then settles.
    void advanceMilliseconds(int milliseconds) {
        clock.advance(std::chrono::milliseconds(milliseconds));
        settle();
    }

    std::vector<std::string> sentTypes(const RecordingClient& client) const {
        std::vector<std::string> types;
        for (const auto& signal : client.signals()) types.push_back(signal.type);
        return types;
    }

    // Lines of the telemetry log that end in "Recording opt-out".
    int optOutLines() {
        int count = 0;
        for (const auto& line : telemetryLog.lines()) count += line.ends_with("] Recording opt-out");
        return count;
    }

    LogRecorder telemetryLog{"Telemetry"};
    std::shared_ptr<CompositeKeyValueStore> store = makeTelemetryStore(group, standard);
    std::shared_ptr<RecordingClient> recorder = std::make_shared<RecordingClient>();
    std::vector<DeviceDescription> remembered;
};

} // namespace WexFoundation::TelemetryTesting

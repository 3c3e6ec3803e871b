#pragma once

// The battery-alert storage over a real settings store in a temporary folder
// (the preference "ba" on real suite files, an in-memory iCloud store, the
// main queue on a manual clock), a resolver that knows the devices a test
// names, and a scripted migration. Child processes of a test use the
// parent's folder (see SettingsStoreTest::root()).

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"
#include "WexCore/Preferences/BatteryAlertConfigurationsPreference.hpp"

#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "WexFoundation/Settings/tests/SettingsStoreFixture.hpp"

#include "platform/posix/ChildProcess.hpp"

#include <csignal>
#include <map>
#include <string>
#include <unistd.h>

namespace AlertStorageTesting {

using WexCore::ModernBatteryAlertsStorage;
using WexFoundation::Battery;
using WexFoundation::BatteryAlertPartDefinition;
using WexFoundation::BatteryAlertPresentation;
using WexFoundation::Date;
using WexFoundation::ModernBatteryAlertConfiguration;
using WexFoundation::WCBluetoothAddress;
using Target = ModernBatteryAlertConfiguration::Target;
using Configurations = std::vector<ModernBatteryAlertConfiguration>;

inline Target makeTarget(std::set<std::string> identifiers, const char* address = nullptr) {
    return Target(std::move(identifiers), address ? WCBluetoothAddress(std::string_view(address)) : WCBluetoothAddress::invalid());
}

// A configuration with one low-battery rule on main at the given level, dated.
inline ModernBatteryAlertConfiguration makeConfiguration(Target target, double level = 0.2, double date = 1000) {
    ModernBatteryAlertConfiguration configuration(
        std::move(target), {}, {{Battery::Position::main, BatteryAlertPartDefinition(level, true, Date{date})}},
        BatteryAlertPresentation::defaultValue(), BatteryAlertPresentation::defaultValue());
    configuration.setUpdatedAt(Date{date});
    return configuration;
}

class MapTargetResolver : public WexFoundation::BatteryAlertsMigrationTargetResolver {
public:
    std::map<std::string, Target> targets;

    std::optional<Target> target(const std::string& deviceID) const override {
        const auto found = targets.find(deviceID);
        return found == targets.end() ? std::nullopt : std::optional<Target>(found->second);
    }
    std::optional<WexFoundation::DeviceDescription> deviceDescription(const Target&) const override { return std::nullopt; }
};

// Runs as the test says and records what the storage asked of it.
class ScriptedMigration : public WexFoundation::BatteryAlertsMigration {
public:
    bool needs = true;
    bool resuming = false;
    bool fails = false;
    Configurations results;
    int runs = 0;
    // The list as stored when didStore() was called, one entry per call.
    std::vector<Configurations> storedAtDidStore;
    std::function<Configurations()> readList;

    std::string name() const override { return "ScriptedMigration"; }
    bool needsToRun() override { return needs; }
    bool isResuming() override { return resuming; }
    Configurations run(const WexFoundation::BatteryAlertsMigrationTargetResolver&) override {
        ++runs;
        if (fails) throw WexFoundation::Error("scripted failure");
        return results;
    }
    void didStore() override {
        storedAtDidStore.push_back(readList ? readList() : Configurations{});
        needs = false;
    }
};

class BatteryAlertStorageTest : public WexFoundation::SettingsTesting::SettingsStoreTest {
protected:
    BatteryAlertStorageTest()
        : store(makeStore()),
          preference(WexCore::BatteryAlertConfigurationsPreference::make(store, {WexFoundation::SettingsScope::cloud(),
                                                                                 groupScope()})),
          resolver(std::make_shared<MapTargetResolver>()) {}

    std::shared_ptr<ModernBatteryAlertsStorage> makeStorage(ModernBatteryAlertsStorage::Migrations migrations = {}) {
        return ModernBatteryAlertsStorage::make(preference, resolver, {.migrations = std::move(migrations)});
    }

    // Runs one test of this executable in a child process with the parent's
    // folder and extra variables; its status (a crash shows as signalled).
    platform::posix::ProcessStatus runChild(const std::string& filter, std::vector<std::string> environment = {}) {
        platform::posix::SpawnOptions options;
        options.executable = "/proc/self/exe";
        options.arguments = {"child-test", "--gtest_filter=" + filter};
        environment.push_back(childEnvironment());
        for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
        options.environment = std::move(environment);
        options.input = options.output = options.error = platform::posix::ChildStream::inherit;
        return platform::posix::ChildProcess::spawn(options).wait();
    }
    static bool isChild() { return std::getenv("WEXLO_SETTINGS_CHILD_ROOT") != nullptr; }

    std::shared_ptr<WexFoundation::CompositeKeyValueStore> store;
    std::shared_ptr<WexCore::BatteryAlertConfigurationsPreference> preference;
    std::shared_ptr<MapTargetResolver> resolver;
};

} // namespace AlertStorageTesting

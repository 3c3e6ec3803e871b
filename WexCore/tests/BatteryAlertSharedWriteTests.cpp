// Two processes editing different devices' battery-alert configurations at
// once, over the real suite file and the iCloud stand-in's file: every
// configuration a process confirmed storing is there afterwards, with its
// newest edit.

#include "BatteryAlertStorageFixture.hpp"

#include "testing/ConfirmedWriters.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

using namespace AlertStorageTesting;

namespace {

constexpr int kTargetsPerWriter = 30;
constexpr double kStoredAt = 1000;
constexpr double kEditedAt = 2000;

} // namespace

class BatteryAlertSharedWrites : public BatteryAlertStorageTest {
protected:
    // The watcher thread may hold the last reference to a store for a moment
    // after the test: it must end while the fixture's main queue is there.
    ~BatteryAlertSharedWrites() override {
        for (int wait = 0; wait < 10000 && !madeStore.expired(); ++wait) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // The storage over the test's suite and the iCloud stand-in's file, both
    // shared with the child processes.
    std::shared_ptr<ModernBatteryAlertsStorage> makeSharedStorage() {
        auto environment = this->environment(false);
        environment.cloud = cloudFile;
        auto shared = WexFoundation::CompositeKeyValueStore::make(
            {WexFoundation::SettingsScope::cloud(), groupScope(), WexFoundation::SettingsScope::container()}, 5, 5,
            environment);
        madeStore = shared;
        auto sharedPreference = WexCore::BatteryAlertConfigurationsPreference::make(
            shared, {WexFoundation::SettingsScope::cloud(), groupScope()});
        return ModernBatteryAlertsStorage::make(sharedPreference, resolver, {.migrations = ModernBatteryAlertsStorage::Migrations{}});
    }

    std::shared_ptr<platform::cloudkvs::FileKeyValueStore> cloudFile =
        std::make_shared<platform::cloudkvs::FileKeyValueStore>(root() / "Cloud", center);
    std::weak_ptr<WexFoundation::CompositeKeyValueStore> madeStore;
};

// The writer: stores a configuration for each of its devices, then edits it.
TEST_F(BatteryAlertSharedWrites, Writer) {
    const auto name = WexTesting::writerName();
    if (!name) GTEST_SKIP() << "runs only as a confirmed writer";
    const auto storage = makeSharedStorage();
    for (int index = 0; index < kTargetsPerWriter; ++index) {
        const std::string id = *name + "-" + std::to_string(index);
        storage->store(makeConfiguration(makeTarget({id}), 0.2, kStoredAt));
        WexTesting::confirm("store " + id);
        storage->store(makeConfiguration(makeTarget({id}), 0.35, kEditedAt));
        WexTesting::confirm("edit " + id);
    }
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(BatteryAlertSharedWrites, TwoProcessesEditingDifferentDevicesAtOnceLoseNothing) {
    const auto run = WexTesting::runConfirmedWriters({.filter = "BatteryAlertSharedWrites.Writer",
                                                      .environment = {childEnvironment()},
                                                      .writers = 2,
                                                      .folder = folder.path()});
    EXPECT_TRUE(run.failures.empty()) << ::testing::PrintToString(run.failures);
    ASSERT_EQ(run.confirmed.size(), 2u * 2 * kTargetsPerWriter);

    std::map<std::string, double> storedAt;
    for (const auto& configuration : makeSharedStorage()->allConfigurations()) {
        storedAt[*configuration.target().identifiers().begin()] = configuration.updatedAt().secondsSinceReferenceDate;
    }
    for (const auto& line : run.confirmed) {
        const auto space = line.find(' ');
        const std::string id = line.substr(space + 1);
        if (!storedAt.contains(id)) {
            ADD_FAILURE() << "lost configuration of " << id;
            continue;
        }
        if (line.starts_with("edit")) EXPECT_EQ(storedAt[id], kEditedAt) << "lost edit of " << id;
    }
    EXPECT_EQ(storedAt.size(), 2u * kTargetsPerWriter);
    EXPECT_EQ(group->value("ba"), cloudFile->value("ba"));
}

// Several processes changing one device registry at once, over the real
// suite file and the iCloud stand-in's file: every change a process
// confirmed (the call returned) is there afterwards, also when writers are
// killed at any moment and started again.

#include "DeviceRegistryFixture.hpp"

#include "testing/ConfirmedWriters.hpp"

#include "platform/cloudkvs/KeyValueStore.hpp"

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <set>
#include <string>
#include <thread>

using namespace WexFoundation;
using namespace WexFoundation::RegistryTesting;

namespace {

constexpr int kDevicesPerWriter = 30;
// A killed writer's successor starts over under a new name, so with three
// kills per writer the list grows to about 7.5 times one writer's devices;
// every change reads and rewrites the whole list in both files (each
// fsynced) under the suite's lock, so the run's time grows with the square
// of that: ten devices each make about 75 records, not 225 (a ninth of the
// work), and the kills still fall anywhere in each writer's changes.
constexpr int kDevicesPerKilledWriter = 10;
constexpr const char* kDevicesVariable = "WEXLO_REGISTRY_WRITER_DEVICES";

// In a writer: the devices it adds, as the test that started it said.
int devicesPerWriter() {
    const char* count = std::getenv(kDevicesVariable);
    return count ? std::stoi(count) : kDevicesPerWriter;
}

struct Expected {
    std::set<std::string> added;
    std::set<std::string> named;
    std::set<std::string> pinned;
};

Expected expectedFrom(const std::vector<std::string>& confirmed) {
    Expected expected;
    for (const auto& line : confirmed) {
        const auto space = line.find(' ');
        const std::string what = line.substr(0, space);
        const std::string id = line.substr(space + 1);
        (what == "add" ? expected.added : what == "name" ? expected.named : expected.pinned).insert(id);
    }
    return expected;
}

std::string nameOf(const std::string& id) { return "Name of " + id; }

} // namespace

class DeviceRegistrySharedWrites : public RegistryTest {
protected:
    // The watcher thread may hold the last reference to a store for a moment
    // after the test: it must end while the fixture's main queue is there.
    ~DeviceRegistrySharedWrites() override {
        const std::weak_ptr<CompositeKeyValueStore> weak = sharedStore;
        sharedStore.reset();
        for (int wait = 0; wait < 10000 && !weak.expired(); ++wait) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // The registry over the test's suite and the iCloud stand-in's file,
    // both shared with the child processes.
    std::shared_ptr<Registry> makeSharedRegistry() {
        auto environment = this->environment(false);
        environment.defaults = [this](const SettingsScope& scope) -> platform::defaults::Defaults* {
            if (scope.isContainer()) return standard.get();
            return scope.suiteName() != nullptr ? group.get() : nullptr;
        };
        environment.cloud = cloudFile;
        sharedStore = CompositeKeyValueStore::make(
            {SettingsScope::cloud(), SettingsScope::appGroup(), SettingsScope::container()}, 5, 5, environment);
        return makeRegistry(sharedStore);
    }

    // Every confirmed change is in the registry as another process reads it,
    // and the list is the same in the suite and in the iCloud stand-in.
    void expectEveryConfirmedChange(const WexTesting::ConfirmedWriterRun& run, std::size_t minimumAdds) {
        EXPECT_TRUE(run.failures.empty()) << ::testing::PrintToString(run.failures) << " (seed " << run.seed << ")";
        const auto expected = expectedFrom(run.confirmed);
        EXPECT_GE(expected.added.size(), minimumAdds);
        const auto registry = makeSharedRegistry();
        std::set<std::string> stored;
        for (const auto& record : registry->devices()) stored.insert(record.id);
        std::size_t lostAdds = 0;
        std::size_t lostNames = 0;
        std::size_t lostPins = 0;
        for (const auto& id : expected.added) {
            lostAdds += stored.contains(id) ? 0 : 1;
            EXPECT_TRUE(stored.contains(id)) << "lost add of " << id << " (seed " << run.seed << ")";
        }
        for (const auto& id : expected.named) {
            lostNames += registry->customName(id, std::nullopt) == nameOf(id) ? 0 : 1;
            EXPECT_EQ(registry->customName(id, std::nullopt), nameOf(id)) << "lost name of " << id << " (seed " << run.seed << ")";
        }
        for (const auto& id : expected.pinned) {
            lostPins += registry->isPinnedDevice(id, std::nullopt) ? 0 : 1;
            EXPECT_TRUE(registry->isPinnedDevice(id, std::nullopt)) << "lost pin of " << id << " (seed " << run.seed << ")";
        }
        std::cout << "confirmed adds, names, pins: " << expected.added.size() << ", " << expected.named.size() << ", "
                  << expected.pinned.size() << "; lost: " << lostAdds << ", " << lostNames << ", " << lostPins
                  << "; kills: " << run.kills << "\n";
        const auto cloudList = cloudFile->value("d");
        ASSERT_TRUE(cloudList);
        EXPECT_EQ(group->value("d"), cloudList);
    }

    WexTesting::ConfirmedWriterOptions writers(int count, int kills, int devices) {
        return {.filter = "DeviceRegistrySharedWrites.Writer",
                .environment = {childEnvironment(), std::string(kDevicesVariable) + "=" + std::to_string(devices)},
                .writers = count,
                .killsPerWriter = kills,
                .maximumLinesBeforeKill = 3 * devices - 1,
                .folder = folder.path()};
    }

    std::shared_ptr<platform::cloudkvs::FileKeyValueStore> cloudFile =
        std::make_shared<platform::cloudkvs::FileKeyValueStore>(root() / "Cloud", center);
    std::shared_ptr<CompositeKeyValueStore> sharedStore;
};

// The writer: adds its devices, names and pins each, confirming every change.
TEST_F(DeviceRegistrySharedWrites, Writer) {
    const auto name = WexTesting::writerName();
    if (!name) GTEST_SKIP() << "runs only as a confirmed writer";
    const auto registry = makeSharedRegistry();
    const auto writer = static_cast<std::uint8_t>(std::hash<std::string>{}(*name));
    const int devices = devicesPerWriter();
    for (int index = 0; index < devices; ++index) {
        const std::string id = *name + "-" + std::to_string(index);
        const auto record = registryHeadset(id, Data{0xC0, writer, 0, 0, 0, static_cast<std::uint8_t>(index)});
        registry->add(record);
        WexTesting::confirm("add " + id);
        registry->setCustomName(nameOf(id), record);
        WexTesting::confirm("name " + id);
        registry->setDevicePinned(true, id, record.address);
        WexTesting::confirm("pin " + id);
    }
    WexTesting::endWriter(::testing::Test::HasFailure());
}

TEST_F(DeviceRegistrySharedWrites, TwoProcessesAddingNamingAndPinningAtOnceLoseNothing) {
    const auto run = WexTesting::runConfirmedWriters(writers(2, 0, kDevicesPerWriter));
    EXPECT_EQ(run.confirmed.size(), 2u * 3 * kDevicesPerWriter);
    expectEveryConfirmedChange(run, 2 * kDevicesPerWriter);
}

TEST_F(DeviceRegistrySharedWrites, ThreeWritersKilledAgainAndAgainLoseNoConfirmedChange) {
    const auto run = WexTesting::runConfirmedWriters(writers(3, 3, kDevicesPerKilledWriter));
    EXPECT_EQ(run.kills, 9);
    expectEveryConfirmedChange(run, 3 * kDevicesPerKilledWriter);
}

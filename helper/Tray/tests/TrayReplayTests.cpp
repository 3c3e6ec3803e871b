// The tray's rows over the real headset feed: the feeds host as the helper
// composes it, playing the road's replay on a private session bus, each of
// its events applied to a live devices store the tray's model is bound to,
// named by the runtime's registry as the helper names them. (An offscreen helper has no tray, so the tray's part of the road is
// followed here, in process; helper/tests/WexloHelperRoadTests.cpp follows
// the rest of it through the helper.)

#include "helper/Tray/HelperTray.hpp"
#include "helper/Tray/TrayDeviceNaming.hpp"
#include "helper/Tray/TrayDeviceModel.hpp"

#include "WexCore/Feeds/DeviceFeedsHost.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexCore/Preferences/ProcessStores.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/ReplayFormat.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QAction>
#include <QMenu>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using namespace std::chrono_literals;

// Waits for work on a thread of its own while the Qt loop serves the main
// queue it waits for.
template <class Work>
bool runBesideTheLoop(Work work, std::chrono::milliseconds bound = 60s) {
    auto done = std::async(std::launch::async, std::move(work));
    const bool ended = WexTesting::waitFor([&] { return done.wait_for(0s) == std::future_status::ready; }, bound);
    if (ended) done.get();
    return ended;
}

// A home of its own, no system bus and no usbmuxd, and a private session bus.
struct ReplayHome {
    ReplayHome() {
        environment.set("WEXLO_HOME", (folder.path() / "home").string());
        environment.set("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (folder.path() / "no-system-bus").string());
        environment.set("USBMUXD_SOCKET_ADDRESS", "UNIX:" + (folder.path() / "no-usbmuxd.sock").string());
    }
    WexTesting::TemporaryFolder folder;
    WexTesting::ScopedEnvironment environment;
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
};

TEST(TrayReplay, TheHeadsetsRowFollowsItsBatteriesItsRegistryNameAndItsRemovalFromWexlo) {
    const ReplayHome home;

    // Every signal change is published (none folded away), so the tray is
    // shown the replay's signal-only change itself.
    const auto store = std::make_shared<WexCore::LiveDevicesStore>(
        WexCore::LiveDevicesStore::Options{.signalInterval = std::chrono::milliseconds(0)});
    std::mutex lock;
    std::vector<WexCore::LiveDeviceChange> published;
    const auto observation = store->observe([&](const WexCore::LiveDeviceChange& change) {
        std::lock_guard guard(lock);
        published.push_back(change);
    });
    TrayDeviceModel rows;
    rows.bind(store);
    auto tray = HelperTray::makeWithoutIcon({}, rows);
    // The row's text at each change the model makes.
    std::vector<std::string> texts;
    QObject::connect(&rows, &QAbstractItemModel::dataChanged, [&](const QModelIndex& first, const QModelIndex&) {
        texts.push_back(rows.data(first, Qt::DisplayRole).toString().toStdString());
    });
    int inserted = 0;
    QObject::connect(&rows, &QAbstractItemModel::rowsInserted, [&] { ++inserted; });

    std::ifstream file(std::string(WEXLO_TEST_FIXTURES) + "/road_battery_falls.jsonl");
    ASSERT_TRUE(file);
    // The stores and the knowledge's installation as a runtime makes them, before the host.
    std::optional<WexCore::ProcessStores> stores;
    std::optional<WexBase::SharedInstance<WexFoundation::DeviceKnowledgeManager>::ScopedOverride> knowledge;
    std::optional<WexCore::DeviceFeedsHost> host;
    ASSERT_TRUE(runBesideTheLoop([&] {
        stores.emplace();
        knowledge.emplace(WexFoundation::DeviceKnowledgeManager::sharedInstance().install(stores->knowledge));
        host.emplace(*stores, WexCore::DeviceFeedsHost::Options{
            .replay = WexCore::DeviceFeedsHost::Replay{.lines = platform::bluetooth::le::parseReplay(file, "road"),
                                                       .name = "road"},
            .print = [&](const WexCore::DeviceFeedEvent& event) { (void)store->apply(event); },
        });
        host->start();
    }));
    // The replay's last line opens the lid: the row has caught up once the
    // model shows the revision of that change.
    const auto lidOpened = [&]() -> std::optional<std::uint64_t> {
        std::lock_guard guard(lock);
        for (const auto& change : published) {
            if (change.current && change.current->chargingCase && !change.current->chargingCase->lidClosed) return change.revision;
        }
        return std::nullopt;
    };
    EXPECT_TRUE(WexTesting::waitFor([&] { return lidOpened() && rows.revision() >= *lidOpened(); }, 30s));
    ASSERT_TRUE(runBesideTheLoop([&] { EXPECT_TRUE(host->stop()); }));

    const std::string name = "Kim's Pods — ";
    EXPECT_EQ(inserted, 1);
    // One change of the row per level the left bud fell to: the signal-only
    // change and the lid's opening left its text as it was.
    EXPECT_EQ(texts, (std::vector<std::string>{name + "Left 50 %, Right 80 %", name + "Left 20 %, Right 80 %",
                                               name + "Left 10 %, Right 80 %"}));
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.data(rows.index(0), Qt::DisplayRole).toString().toStdString(), name + "Left 10 %, Right 80 %");
    EXPECT_EQ(tray->menu().actions().front()->text().toStdString(), name + "Left 10 %, Right 80 %");
    {
        std::lock_guard guard(lock);
        const auto signalOnly =
            std::count_if(published.begin(), published.end(), [](const auto& change) { return change.signalOnly; });
        EXPECT_EQ(signalOnly, 1) << "the replay's signal-only change reached the store";
    }

    // Named by the registry the Devices pane writes: a rename there renames
    // the row, a removal from Wexlo takes it out, adding it back returns it.
    const auto headset = rows.devices().front();
    auto& registry = *stores->registry;
    const auto description = registry.addOrUpdate(headset);
    rows.setNaming(registryNaming(stores->registry));
    EXPECT_EQ(rows.rowCount(), 1);
    const auto firstRow = [&] { return rows.data(rows.index(0), Qt::DisplayRole).toString().toStdString(); };
    registry.setCustomName("Kim's Other Pods", description);
    EXPECT_TRUE(WexTesting::waitFor([&] { return firstRow() == "Kim's Other Pods — Left 10 %, Right 80 %"; })) << firstRow();
    EXPECT_EQ(tray->menu().actions().front()->text().toStdString(), "Kim's Other Pods — Left 10 %, Right 80 %");
    registry.setDeviceIgnored(true, headset.id, headset.address, false);
    EXPECT_TRUE(WexTesting::waitFor([&] { return rows.rowCount() == 0; })) << "the removed device stays listed";
    EXPECT_EQ(tray->menu().actions().front()->objectName().toStdString(), "trayNoDevices");
    (void)registry.unignoreDeviceIfNeeded(headset.id, headset.address);
    EXPECT_TRUE(WexTesting::waitFor([&] { return rows.rowCount() == 1; }));
    EXPECT_EQ(firstRow(), "Kim's Other Pods — Left 10 %, Right 80 %");
    rows.setNaming({});
}

// The headset feed runs on the registry the Devices pane reads: a record
// that knows the headset under its earlier identifier and its present
// address makes the sighting at the new address the same headset: one row.
// (Without the record the two sightings, named apart, are two rows.)
TEST(TrayReplay, ASightingThatTheRegistryKnowsUnderAnotherIdentifierIsTheSameRow) {
    const ReplayHome home;
    namespace bluetooth = platform::bluetooth;
    const auto identifier = [](const std::string& address) {
        return bluetooth::le::peripheralIdentifier(*bluetooth::BluetoothAddress::fromString(address),
                                                   bluetooth::AddressType::random)
            .uuidString();
    };
    const std::string earlier = "5A:11:22:33:44:55";
    const std::string present = "5A:11:22:33:44:66";
    const std::string advertisement = "4c000719010e202b880500110000000000000000000000000000000000";
    std::istringstream file(
        "{\"t\": 0, \"paired\": {\"address\": \"" + earlier + "\", \"alias\": \"Kim's Pods\", \"modalias\": \"bluetooth:v004Cp200E\"}}\n"
        "{\"t\": 0, \"paired\": {\"address\": \"" + present + "\", \"alias\": \"Pods\", \"modalias\": \"bluetooth:v004Cp200E\"}}\n"
        "{\"t\": 1, \"address\": \"" + earlier + "\", \"type\": \"random\", \"rssi\": -50, \"mfg\": \"" + advertisement + "\"}\n"
        "{\"t\": 2, \"address\": \"" + present + "\", \"type\": \"random\", \"rssi\": -50, \"mfg\": \"" + advertisement + "\"}\n");

    const auto store = std::make_shared<WexCore::LiveDevicesStore>();
    std::atomic<int> found = 0;
    const auto observation = store->observe([&](const WexCore::LiveDeviceChange& change) {
        if (change.kind == WexCore::LiveDeviceChange::Kind::found) ++found;
    });
    std::optional<WexCore::ProcessStores> stores;
    std::optional<WexBase::SharedInstance<WexFoundation::DeviceKnowledgeManager>::ScopedOverride> knowledge;
    std::optional<WexCore::DeviceFeedsHost> host;
    TrayDeviceModel rows;
    rows.bind(store);
    ASSERT_TRUE(runBesideTheLoop([&] {
        stores.emplace();
        knowledge.emplace(WexFoundation::DeviceKnowledgeManager::sharedInstance().install(stores->knowledge));
        // The record of the headset as the Devices pane keeps it: its earlier
        // identifier, its present address.
        WexFoundation::Device headset;
        headset.id = identifier(earlier);
        headset.kind = WexFoundation::DeviceKind::headset;
        headset.name = "Kim's Pods";
        headset.model = "Device1,8206";
        headset.productId = 8206;
        headset.isPaired = true;
        headset.address = WexFoundation::WCBluetoothAddress(present).dataRepresentation();
        (void)stores->registry->addOrUpdate(headset);
        host.emplace(*stores, WexCore::DeviceFeedsHost::Options{
            .replay = WexCore::DeviceFeedsHost::Replay{.lines = platform::bluetooth::le::parseReplay(file, "two"), .name = "two"},
            .print = [&](const WexCore::DeviceFeedEvent& event) { (void)store->apply(event); },
        });
        host->start();
    }));
    rows.setNaming(registryNaming(stores->registry));
    // Both sightings were listed in turn: the second replaced the first.
    EXPECT_TRUE(WexTesting::waitFor([&] { return found == 2 && rows.revision() == store->revision(); }, 30s)) << found;
    ASSERT_TRUE(runBesideTheLoop([&] { EXPECT_TRUE(host->stop()); }));
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.devices().front().id, identifier(present));
    EXPECT_EQ(rows.data(rows.index(0), Qt::DisplayRole).toString().toStdString(), "Pods — Left 80 %, Right 80 %");
    rows.setNaming({});
}

} // namespace
} // namespace WexloHelper

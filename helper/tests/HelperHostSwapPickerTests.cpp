// The Host Swap picker's model in the helper over a real live devices store,
// the other computers as Host Swap lists them, and a driver the test plays:
// what it lists (the peripherals this computer can hand over, the paired
// computers by state, the remote devices by computer), the starts it hands the driver and the driver's progress coming
// back per peripheral (also when told before the start returned), refusals
// and a missing driver as failed updates, and cancel.

#include "helper/HostSwap/HelperHostSwapPicker.hpp"

#include "WexUI/HostSwap/HostSwapDeviceExchange.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <gtest/gtest.h>

namespace WexloHelper {
namespace {

using WexCore::HostSwapTransferOperationError;
using WexFoundation::Device;
using WexFoundation::DeviceKind;
using WexFoundation::DeviceSource;
using WexUI::HostSwapPickerComputer;
using WexUI::HostSwapPickerTransferUpdate;
using WexUI::HostSwapTransferProgress;
using Reachability = HostSwapPickerComputer::Reachability;
using State = WexCore::ModernHostSwapTransferState;

// Drives the picker from both sides with no real transfer. Tests put devices into the store, and
// `options()` connects the picker to the fixture's fields through callbacks. A start goes from the
// picker to `FakePickerDriver`, which records it and answers with an id or a refusal; `tell` then
// sends progress under that id, and the picker's observer collects it in `updates`. The callbacks
// point into the fixture, so a picker must not outlive it; as a local of the test body it is
// destroyed first.
Device pickerDevice(std::string id, std::string name, DeviceSource source = DeviceSource::local(), bool connected = true) {
    // Devices made here all share one address, so only the id and name tell them apart.
    return {.source = std::move(source), .kind = DeviceKind::headset, .id = std::move(id), .name = std::move(name),
            .address = WexBase::Data{1, 2, 3, 4, 5, 6}, .isConnectedToHost = connected};
}

// Sets only the wake state. Whether the computer counts as connected comes from the fixture's
// `connected` list.
WexCore::HostSwapDestination pickerDestination(std::string id, std::string name, bool sleeping = false) {
    WexCore::HostSwapDestination made{.remoteHostDevice = {.kind = DeviceKind::host, .id = std::move(id), .name = std::move(name)}};
    if (sleeping) made.state.wakeState = WexCore::HostSwapHostWakeState::sleeping;
    return made;
}

// The driver as the test plays it: the starts it was asked for, and the
// progress the test tells.
struct FakePickerDriver {
    struct Start {
        bool send;
        std::string peripheral;
        std::string computer;
    };
    // Refused starts are recorded too, so the size counts attempts, not running transfers.
    std::vector<Start> starts;
    std::vector<std::string> cancelled;
    // What the next start answers; a progress told during the start.
    std::optional<HostSwapTransferOperationError> refuse;
    // Neither this nor `refuse` is used up by a start. Both apply to each later start until the
    // test changes them, so one `startSend` with two peripherals tells the state twice.
    std::optional<State> toldWhileStarting;
    WexFoundation::Subject<HostSwapTransferProgress> progress;

    HelperHostSwapPicker::Transfers transfers() {
        // The inner lambda copies `this` and `send`, so it stays valid after `begin` goes out of
        // scope.
        const auto begin = [this](bool send) {
            return [this, send](const Device& device, const std::string& computer) -> WexUI::HostSwapTransferDriver::Started {
                starts.push_back({send, device.id, computer});
                if (refuse) return *refuse;
                // The start was pushed just above, so the first id is "t1" and the second "t2".
                const auto id = "t" + std::to_string(starts.size());
                // Here the progress goes out before the caller has the id, so the picker must
                // match it to a peripheral without having seen that id returned.
                if (toldWhileStarting) tell(id, *toldWhileStarting);
                return id;
            };
        };
        return {.send = begin(true),
                .receive = begin(false),
                .cancel = [this](const std::string& id) { cancelled.push_back(id); },
                .observe = [this](auto observer) { return progress.sink(std::move(observer)); }};
    }

    // The names are the same for each transfer, even one that moves the mouse, so only
    // `transferID` can lead the picker to the right peripheral.
    void tell(const std::string& transferID, State state, bool finished = false) {
        progress.send({.transferID = transferID, .peerName = "Studio", .peripheralName = "Ann's Headphones",
                       .state = std::move(state), .isFinished = finished});
    }
};

class HelperHostSwapPickerTest : public ::testing::Test {
protected:
    // The feed follows the device's source, so another computer's devices enter the store as
    // nearby-host devices and local ones as accessories.
    void add(const Device& device) {
        const auto feed = device.source.isNearbyHost() ? WexCore::DeviceFeedKind::nearbyHost : WexCore::DeviceFeedKind::accessory;
        (void)store->apply({.feed = feed, .event = WexCore::DeviceEventKind::found, .devices = {device}});
    }

    // The callbacks read the fixture's fields when called, so a test can change `enabled` or the
    // driver's answers after the picker is made. `observeEnabled` drops the value it is sent and
    // only says that something changed.
    HelperHostSwapPicker::Options options() {
        return {
            .isEnabled = [this] { return enabled; },
            .observeEnabled = [this](std::function<void()> changed) { return switched.sink([changed](const bool&) { changed(); }); },
            .enable = [this] { ++enables; },
            .devices = store,
            .canBeSent = &WexUI::HostSwapDeviceExchange::isShared,
            .computers = [this] { return WexUI::HostSwapRemoteComputer::list(destinations, connected, *store); },
            .displayName = [](const Device& device) { return device.defaultDisplayName(); },
            .transfers = [this] { return driver.transfers(); },
        };
    }

    std::vector<HostSwapPickerTransferUpdate> updates;
    std::shared_ptr<WexCore::LiveDevicesStore> store = std::make_shared<WexCore::LiveDevicesStore>();
    bool enabled = true;
    int enables = 0;
    WexFoundation::Subject<bool> switched;
    // "c2" is both sleeping and in `connected`, and is expected to be listed as sleeping. "c3" and
    // "c4" are in neither state.
    std::vector<WexCore::HostSwapDestination> destinations{pickerDestination("c1", "Studio"), pickerDestination("c2", "Laptop", true),
                                                           pickerDestination("c3", "Attic"), pickerDestination("c4", "Den")};
    std::vector<std::string> connected{"c1", "c2"};
    FakePickerDriver driver;
};

TEST_F(HelperHostSwapPickerTest, ListsWhatCanBeSentTheComputersByStateAndTheirPeripherals) {
    add(pickerDevice("h1", "Ann's Headphones"));
    add(pickerDevice("h2", "Old Headset", DeviceSource::local(), false));
    add(pickerDevice("r1", "Studio Buds", DeviceSource::nearbyHost("c1")));
    add(pickerDevice("r4", "Den Speaker", DeviceSource::nearbyHost("c4")));
    add(pickerDevice("r9", "Stranger's Buds", DeviceSource::nearbyHost("c9")));
    HelperHostSwapPicker picker(options());
    int changes = 0;
    // The devices were added before this observer, so `changes` counts only what happens from here
    // on.
    auto token = picker.observe([&] { ++changes; });

    const auto snapshot = picker.snapshot();
    EXPECT_TRUE(snapshot.isHostSwapEnabled);
    EXPECT_EQ(snapshot.localPeripherals, (std::vector<WexUI::HostSwapPickerPeripheral>{{"h1", "Ann's Headphones"}}))
        << "not connected: nothing to hand over; remote devices are never sent on";
    EXPECT_EQ(snapshot.destinations, (std::vector<HostSwapPickerComputer>{{"c1", "Studio", Reachability::connected},
                                                                          {"c2", "Laptop", Reachability::sleeping},
                                                                          {"c3", "Attic", Reachability::notConnected},
                                                                          {"c4", "Den", Reachability::notConnected}}));
    // Connected and sleeping computers, and the one away that still shows a
    // peripheral; the device of a computer that is not paired is left out.
    ASSERT_EQ(snapshot.remoteGroups.size(), 3u);
    // "c3" is away and shows no device, so it gets no group and "c4" moves up to index 2.
    EXPECT_EQ(snapshot.remoteGroups[0].computer.id, "c1");
    EXPECT_EQ(snapshot.remoteGroups[0].peripherals, (std::vector<WexUI::HostSwapPickerPeripheral>{{"r1", "Studio Buds"}}));
    EXPECT_EQ(snapshot.remoteGroups[1].computer.id, "c2");
    EXPECT_TRUE(snapshot.remoteGroups[1].peripherals.empty());
    EXPECT_EQ(snapshot.remoteGroups[2].computer.id, "c4");

    add(pickerDevice("m1", "Desk Mouse"));
    EXPECT_EQ(changes, 1);
    enabled = false;
    // The value sent is true while `enabled` is false. The snapshot must say false, which shows
    // that the picker asks `isEnabled` again.
    switched.send(true);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(picker.snapshot().isHostSwapEnabled);
    picker.enableHostSwap();
    EXPECT_EQ(enables, 1);
}

TEST_F(HelperHostSwapPickerTest, StartsReachTheDriverAndItsProgressComesBackPerPeripheral) {
    add(pickerDevice("h1", "Ann's Headphones"));
    add(pickerDevice("m1", "Desk Mouse"));
    add(pickerDevice("r1", "Studio Buds", DeviceSource::nearbyHost("c1")));
    HelperHostSwapPicker picker(options());
    auto token = picker.observeTransfers([&](const HostSwapPickerTransferUpdate& update) { updates.push_back(update); });

    // The driver may tell a transfer's first state before its start returns.
    driver.toldWhileStarting = State::WaitingForRemoteHost{};
    // One call makes two starts in the order given: "h1" becomes "t1" and "m1" becomes "t2".
    picker.startSend({"h1", "m1"}, "c1");
    ASSERT_EQ(driver.starts.size(), 2u);
    EXPECT_TRUE(driver.starts[0].send);
    EXPECT_EQ(driver.starts[1].peripheral, "m1");
    EXPECT_EQ(driver.starts[1].computer, "c1");
    ASSERT_EQ(updates.size(), 2u);
    EXPECT_EQ(updates[0].peripheralID, "h1");
    EXPECT_EQ(updates[1].peripheralID, "m1");
    EXPECT_EQ(updates[0].text(), "Waiting for Studio");

    // Finishing "t1" leaves "t2" as the only running transfer, which the cancel below relies on.
    driver.tell("t1", State::RemoteHostAcquiredDevice{}, true);
    driver.tell("t99", State::LocalDeviceReleasing{}); // another transfer: not the picker's
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(updates[2].peripheralID, "h1");
    EXPECT_TRUE(updates[2].finished);
    EXPECT_EQ(updates[2].otherComputerName, "Studio");

    picker.cancel();
    EXPECT_EQ(driver.cancelled, std::vector<std::string>{"t2"}) << "only what still runs";

    // Refused starts, and peripherals that are not where the picker said, fail at once.
    updates.clear();
    driver.toldWhileStarting.reset();
    driver.refuse = HostSwapTransferOperationError::conflict();
    // "r1" is on "c1", so this start reaches the driver and comes back with its conflict.
    picker.startReceive({{"c1", "r1"}});
    // "c2" does not have "r1", so the picker fails this itself and the driver is never asked.
    picker.startReceive({{"c2", "r1"}});
    // "r1" belongs to another computer and "gone" is not in the store, so each gives its own
    // failed update.
    picker.startSend({"r1", "gone"}, "c1");
    ASSERT_EQ(updates.size(), 4u);
    // Two sends from before plus the one receive that was refused make three.
    EXPECT_EQ(driver.starts.size(), 3u) << "only the first names a peripheral where it is";
    EXPECT_FALSE(driver.starts[2].send);
    const std::vector<HostSwapTransferOperationError> errors{
        HostSwapTransferOperationError::conflict(), HostSwapTransferOperationError::peripheralUnavailable(),
        HostSwapTransferOperationError::peripheralUnavailable(), HostSwapTransferOperationError::peripheralUnavailable()};
    for (std::size_t index = 0; index < errors.size(); ++index) {
        SCOPED_TRACE(index);
        EXPECT_TRUE(updates[index].finished);
        EXPECT_EQ(updates[index].state, State(State::Failed{{errors[index]}}));
    }
}

TEST_F(HelperHostSwapPickerTest, WithoutADriverAStartFailsAsAnInternalError) {
    // The peripheral is present, so the failure below can come only from the missing driver and
    // not from an unavailable peripheral.
    add(pickerDevice("h1", "Ann's Headphones"));
    auto made = options();
    made.transfers = [] { return HelperHostSwapPicker::Transfers{}; };
    HelperHostSwapPicker picker(std::move(made));
    auto token = picker.observeTransfers([&](const HostSwapPickerTransferUpdate& update) { updates.push_back(update); });
    picker.startSend({"h1"}, "c1");
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].state, State(State::Failed{{HostSwapTransferOperationError::operationCreationFailedInternal()}}));
    EXPECT_EQ(updates[0].text(), WexFoundation::LocalizedStrings::locErrorTransferOperationInternal());
    // A missing driver shows only when a transfer starts, but options with nothing set are refused
    // at construction.
    EXPECT_THROW(HelperHostSwapPicker({}), std::invalid_argument);
}

} // namespace
} // namespace WexloHelper

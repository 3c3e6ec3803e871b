// The Devices pane's Qt-free model: it follows the shell's classic clients
// only between start and stop (and not past its end), and refreshes the
// one record a classic change names; its Host Swap switch writes a flip
// once and a stored value never.
#include "FakeClassicClient.hpp"

#include "Wexlo/Settings/Devices/DevicesPaneModel.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace {

using Wexlo::DevicesPaneModel;
using WexClassic::BluetoothClassicDevice;
using WexloSettingsTesting::FakeClassicClient;
using ClassicEvent = Wexlo::DevicesPaneClassicClient::Event;
using Tracker = WexFoundation::TracksChanges<DevicesPaneModel::ClassicClient>;

// The ids and the last address byte are what tell two test devices apart: device("ALPHA", 1) has
// address bytes 20 00 00 00 00 01, and device("BETA", 2) ends in 02.
BluetoothClassicDevice device(std::string id, std::uint8_t last) {
    BluetoothClassicDevice device;
    device.id = std::move(id);
    device.address = WexFoundation::WCBluetoothAddress(WexBase::Data{0x20, 0, 0, 0, 0, last});
    return device;
}

// The model reaches the shell and the refresh record through callbacks that capture this fixture,
// so a model must not outlive it. The tests keep their models in locals of the test body, which
// end before the fixture does.
struct DevicesPaneModelTest : ::testing::Test {
    std::shared_ptr<DevicesPaneModel> make() {
        return DevicesPaneModel::make(
            {.observeClassicClient =
                 [this](std::function<void(DevicesPaneModel::ClassicClient)> changed) {
                     // The initialize option hands over the client the shell holds right now, not
                     // just later ones. The tests rely on this, since they set the client first
                     // and start following afterwards.
                     return shell->observe({Tracker::ObserverOption::initialize},
                                           [changed](const DevicesPaneModel::ClassicClient& client) { changed(client); });
                 },
             .refreshDevice = [this](const std::string& id, const std::optional<WexBase::Data>& address) {
                 refreshed.emplace_back(id, address);
             }});
    }
    std::shared_ptr<Tracker> shell = Tracker::make(nullptr);
    // One entry per refresh request, in order of arrival, with the id and address exactly as the
    // model passed them.
    std::vector<std::pair<std::string, std::optional<WexBase::Data>>> refreshed;
};

TEST_F(DevicesPaneModelTest, FollowsEachClientOnlyBetweenStartAndStopAndNeverAfterItsEnd) {
    // A multiset keeps duplicates, so an event registered twice would compare unequal here, where
    // a plain set would hide it.
    const std::multiset<ClassicEvent> both{ClassicEvent::deviceConnected, ClassicEvent::deviceDisconnected};
    auto model = make();
    auto first = std::make_shared<FakeClassicClient>();
    shell->setWrappedValue(first);
    EXPECT_EQ(first->observerCount(), 0u) << "not before start";

    model->startFollowing();
    // The second start has to change nothing: a repeated registration would give a count of 2
    // below and four events instead of two.
    model->startFollowing();
    EXPECT_TRUE(model->isFollowing());
    EXPECT_EQ(first->observerCount(), 1u) << "the current client at once, once";
    EXPECT_EQ(first->events(), both);

    model->stopFollowing();
    EXPECT_FALSE(model->isFollowing());
    EXPECT_EQ(first->observerCount(), 0u);
    EXPECT_TRUE(first->events().empty());
    auto second = std::make_shared<FakeClassicClient>();
    // The swap happens while nothing follows the shell, so the second client can be picked up only
    // by the next start, through the initial delivery.
    shell->setWrappedValue(second);
    EXPECT_EQ(second->observerCount(), 0u) << "no registration while stopped";

    model->startFollowing();
    // This has to hold before the model is dropped, otherwise the zero count afterwards would
    // prove nothing.
    ASSERT_EQ(second->observerCount(), 1u);
    // The client holds the model weakly: dropping the model ends its registrations.
    model.reset();
    EXPECT_EQ(second->observerCount(), 0u) << "its end drops its registrations";
    EXPECT_TRUE(second->events().empty());
    // A client arriving after the model's end must not reach the model that is gone. The empty
    // record then covers the whole test: starting, stopping and swapping clients request no
    // refresh by themselves.
    shell->setWrappedValue(std::make_shared<FakeClassicClient>());
    EXPECT_TRUE(refreshed.empty());
}

TEST_F(DevicesPaneModelTest, EachClassicChangeRefreshesTheRecordItNamesAndALostDeviceNone) {
    auto model = make();
    auto client = std::make_shared<FakeClassicClient>();
    shell->setWrappedValue(client);
    model->startFollowing();
    // The two devices differ in both id and address, so a refresh that mixes up the old and the
    // new record fails on either field.
    const auto alpha = device("ALPHA", 1);
    const auto beta = device("BETA", 2);
    struct Case {
        const char* what;
        std::function<void()> deliver;
        // The record whose id and address the refresh must carry; nullopt means that the change
        // must request no refresh at all.
        std::optional<BluetoothClassicDevice> refreshed;
    };
    // The client events take two routes: the first three cases go through the devices observer,
    // the last three through the per-event handlers. For the name change the fake finds no handler
    // registered for that event, so nothing is called.
    const Case cases[] = {
        {"found", [&] { client->toObservers([&](auto& o) { o.classicDeviceFound(alpha); }); }, alpha},
        {"changed: the new record", [&] { client->toObservers([&](auto& o) { o.classicDeviceChanged(alpha, beta); }); }, beta},
        {"lost", [&] { client->toObservers([&](auto& o) { o.classicDeviceLost(alpha); }); }, std::nullopt},
        {"connected", [&] { client->send(ClassicEvent::deviceConnected, beta); }, beta},
        {"disconnected", [&] { client->send(ClassicEvent::deviceDisconnected, alpha); }, alpha},
        {"name changed (not followed)", [&] { client->send(ClassicEvent::deviceNameChanged, alpha); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // All cases share one model and one client, so the record is emptied first and the size
        // check below counts this case's refreshes alone.
        refreshed.clear();
        c.deliver();
        if (!c.refreshed) {
            EXPECT_TRUE(refreshed.empty());
            continue;
        }
        // Stops the test here on a wrong count, because the next lines index the first entry.
        ASSERT_EQ(refreshed.size(), 1u);
        EXPECT_EQ(refreshed[0].first, c.refreshed->id);
        // The recorded address is optional, and an empty one never equals a value, so this also
        // requires the model to pass an address.
        EXPECT_EQ(refreshed[0].second, c.refreshed->address.dataRepresentation());
    }
}

// Each step: a stored value taken in or a user's flip, and the writes it
// leaves (the switch shows what the model says after it).
TEST_F(DevicesPaneModelTest, TheHostSwapSwitchWritesOncePerFlipAndNeverAStoredValue) {
    std::vector<bool> written;
    auto model = DevicesPaneModel::make({.observeClassicClient = [](auto) { return WexBase::Cancellable(); },
                                         .refreshDevice = [](const std::string&, const std::optional<WexBase::Data>&) {},
                                         .storeHostSwapEnabled = [&](bool on) { written.push_back(on); }});
    ASSERT_TRUE(model->offersHostSwapSwitch());
    struct Step {
        const char* what;
        bool stored;  // true: taken in from the store; false: flipped by the user
        bool value;
        std::vector<bool> writes;
    };
    // The steps run on one model and build on each other, so their order matters. The first flip
    // turns it on and writes true, and the repeat writes nothing. Taking in a stored off moves the
    // switch back without a write, which is why the next flip on counts as a change and writes
    // true again. The stored on matches what is shown, and the last flip writes false.
    const Step steps[] = {
        {"flipped on", false, true, {true}},
        {"flipped on again: nothing changes", false, true, {}},
        {"stored off elsewhere", true, false, {}},
        {"flipped on after that", false, true, {true}},
        {"stored on: as shown", true, true, {}},
        {"flipped off", false, false, {false}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        written.clear();
        if (step.stored) {
            model->hostSwapStored(step.value);
        } else {
            model->hostSwapSwitched(step.value);
        }
        EXPECT_EQ(written, step.writes);
        // Both routes must leave the switch at the step's value, including the steps that write
        // nothing.
        EXPECT_EQ(model->hostSwapSwitch(), step.value);
    }

    auto without = DevicesPaneModel::make({.observeClassicClient = [](auto) { return WexBase::Cancellable(); },
                                           .refreshDevice = [](const std::string&, const std::optional<WexBase::Data>&) {}});
    EXPECT_FALSE(without->offersHostSwapSwitch()) << "no store, no switch";
}

} // namespace

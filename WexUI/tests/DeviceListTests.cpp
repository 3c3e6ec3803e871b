// The device list over the helper's feeds (a feeds service on a private
// bus), its filters, and the artwork selector's bytes.

#include "WexUI/DeviceList/BatteriesWidgetDevice.hpp"
#include "WexUI/DeviceList/DeviceListClient.hpp"
#include "WexUI/NowPlaying/NowPlayingWidgetEntryConfiguration.hpp"

#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexFoundation/XPC/PropertyListCoders.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/StopUnderLoad.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>

using namespace WexUI;
using WexCore::DeviceFeedKind;
using WexFoundation::Device;
using WexFoundation::DeviceKind;

namespace {

// Builds devices, publishes them through a feeds service on a private session bus, and checks what
// a list client, the batteries widget and the list's view models make of them. Where a helper is
// needed, the fixture brings up the bus, serve() starts the service and publishes, and only then
// does a client start and fetch. The later tests use no bus and call the conversions directly.
// Names and models are derived from the id, so a device "H" is expected to appear as "Name H".
Device device(std::string id, DeviceKind kind) {
    Device result;
    result.id = std::move(id);
    result.kind = kind;
    result.name = "Name " + result.id;
    result.model = "Model" + result.id;
    return result;
}

// Gives each test its own bus in its own folder. No service runs until a test calls serve(), so
// leaving that call out is how a test gets a bus without a helper.
class DeviceList : public ::testing::Test {
protected:
    // The helper's name needs a service file on the bus; this one starts nothing.
    void SetUp() override {
        bus_.emplace(folder_.path(),
                     WexTesting::inertServiceFolder(folder_.path(), {WexFoundation::XPCServiceID::WexloHelper().name()}).string());
    }
    void TearDown() override {
        // The service goes before the bus it talks over, and the bus must then report that it
        // stopped.
        service_.reset();
        EXPECT_TRUE(bus_->stop());
    }
    // Publishes one found event per device, in the order given, after the service has resumed.
    // Clients are started after this returns.
    void serve(const std::vector<std::pair<DeviceFeedKind, Device>>& devices) {
        service_ = std::make_unique<WexCore::DeviceFeedsService>(WexCore::DeviceFeedsService::Options{});
        service_->resume();
        for (const auto& [feed, one] : devices) {
            service_->publish({.feed = feed, .event = WexCore::DeviceEventKind::found, .devices = {one}});
        }
    }

    // Declared first because the bus is built from this folder's path; members are destroyed in
    // reverse order, so the folder outlasts the bus.
    WexTesting::TemporaryFolder folder_;
    std::optional<WexTesting::PrivateSessionBus> bus_;
    std::unique_ptr<WexCore::DeviceFeedsService> service_;
};

// Reduces a tree to its device ids in tree order, so that a case can state its result as a plain
// list.
std::vector<std::string> ids(const DeviceTree& tree) {
    std::vector<std::string> result;
    for (const auto& entry : tree.devices) result.push_back(entry.device.id);
    return result;
}

} // namespace

TEST_F(DeviceList, FiltersChooseTheFeedsAndKeepTheHelpersOrder) {
    serve({{DeviceFeedKind::headset, device("H", DeviceKind::headset)},
           {DeviceFeedKind::mobile, device("P", DeviceKind::mobile)},
           {DeviceFeedKind::accessory, device("K", DeviceKind::accessory)}});
    struct Case {
        std::set<DeviceTreeFilter> filters;
        DeviceTreeFilterGroupBehavior behavior;
        std::vector<std::string> expected;
    };
    // Each device is published in one feed only. A union of headsets and mobile devices therefore
    // gives H and P, while an intersection of headsets and accessories gives nothing. An
    // intersection over a single filter is just that filter's feed, and no filters at all give an
    // empty list.
    const Case cases[] = {
        {{DeviceTreeFilter::headsets, DeviceTreeFilter::mobileDevices}, DeviceTreeFilterGroupBehavior::union_, {"H", "P"}},
        {{DeviceTreeFilter::headsets, DeviceTreeFilter::mobileDevices, DeviceTreeFilter::accessories},
         DeviceTreeFilterGroupBehavior::union_,
         {"H", "P", "K"}},
        {{DeviceTreeFilter::accessories}, DeviceTreeFilterGroupBehavior::intersection, {"K"}},
        {{DeviceTreeFilter::headsets, DeviceTreeFilter::accessories}, DeviceTreeFilterGroupBehavior::intersection, {}},
        {{}, DeviceTreeFilterGroupBehavior::union_, {}},
    };
    for (const auto& test : cases) {
        DeviceListClient client(test.filters, test.behavior, false, {});
        client.start();
        auto tree = client.fetchDeviceTree();
        // Each feed's devices come in the order the helper lists them.
        std::sort(tree.devices.begin(), tree.devices.end(), [](const auto& a, const auto& b) { return a.feed < b.feed; });
        // With one device in each feed the sort by feed meets no ties, so std::sort, which is not
        // stable, still leaves a single possible order.
        EXPECT_EQ(ids(tree), test.expected);
    }

    DeviceListClient rows({DeviceTreeFilter::headsets}, DeviceTreeFilterGroupBehavior::union_, false, {});
    rows.start();
    const auto filtered = rows.fetchFilteredDevices();
    // The result is either the rows or a FetchError. The check is fatal because std::get on the
    // wrong alternative would throw.
    ASSERT_TRUE(std::holds_alternative<std::vector<DeviceListViewModel>>(filtered));
    const auto& list = std::get<std::vector<DeviceListViewModel>>(filtered);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].nameWithPart(), "Name H");
}

TEST_F(DeviceList, FetchesFailAsErrorsBeforeStartAndWithoutAHelper) {
    // serve() is not called in this test, so the bus is up but no feeds service answers on it.
    DeviceListClient client({DeviceTreeFilter::headsets}, DeviceTreeFilterGroupBehavior::union_, true,
                            {.timeout = std::chrono::milliseconds(3000)});
    try {
        (void)client.fetchDeviceTree();
        // Reached only if the fetch returned. It records a failure without throwing, so it can't
        // be mistaken for the error caught below.
        ADD_FAILURE() << "fetched before start";
    } catch (const DeviceListClient::FetchError& error) {
        EXPECT_EQ(error.code(), DeviceListClient::FetchError::Code::notStarted);
    }
    client.start();
    // The two fetches report failure differently: fetchDeviceTree throws a FetchError, while this
    // one returns it inside the variant.
    const auto filtered = client.fetchFilteredDevices();
    ASSERT_TRUE(std::holds_alternative<DeviceListClient::FetchError>(filtered));
    EXPECT_EQ(std::get<DeviceListClient::FetchError>(filtered).code(), DeviceListClient::FetchError::Code::helperUnavailable);
}

TEST(BatteriesWidgetDevice, TakesEveryDeviceWithItsCounterpartAsAnIdentifier) {
    auto headset = device("H", DeviceKind::headset);
    // The counterpart's id must be matched as well as the device's own, so the expected set for
    // this headset is H and H-old.
    headset.counterpartId = "H-old";
    auto unnamed = device("P", DeviceKind::mobile);
    // Without a name of its own the device has to fall back to its marketing name, "Phone".
    unnamed.name.reset();
    unnamed.marketingName = "Phone";
    const auto all = BatteriesWidgetDevice::fetchAll({{{DeviceFeedKind::headset, headset}, {DeviceFeedKind::mobile, unnamed}}});
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].identifiers(), (std::set<std::string>{"H", "H-old"}));
    EXPECT_EQ(all[0].name(), "Name H");
    EXPECT_EQ(all[1].identifiers(), (std::set<std::string>{"P"}));
    EXPECT_EQ(all[1].name(), "Phone");
    EXPECT_EQ(all[1].iconAssetSelector(), DeviceAssetSelector::make(unnamed));
}

TEST(DeviceAssetSelector, BytesGiveTheSameSelectorAndAnythingElseTheDefault) {
    const DeviceAssetSelector selector{DeviceKind::mobile, "Phone14", 3, WexFoundation::Battery::Position::chargingCase};
    EXPECT_EQ(DeviceAssetSelector::fromData(selector.data()), selector);
    // More selectors than the bytes kept for them: each still gives its own.
    for (int colour = 0; colour < 300; ++colour) {
        const DeviceAssetSelector other{DeviceKind::headset, "Model", colour, WexFoundation::Battery::Position::main};
        ASSERT_EQ(DeviceAssetSelector::fromData(other.data()), other);
        // The second decoding of the same bytes must agree with the first, whether or not the
        // earlier result was kept.
        ASSERT_EQ(DeviceAssetSelector::fromData(other.data()), other);
    }
    EXPECT_EQ(DeviceAssetSelector::fromData(std::nullopt), DeviceAssetSelector{});
    // Bytes that can't be decoded give the default selector, just as missing bytes do, and do not
    // throw.
    EXPECT_EQ(DeviceAssetSelector::fromData(WexBase::Data{1, 2, 3}), DeviceAssetSelector{});
    // Another record's bytes are no selector.
    EXPECT_EQ(DeviceAssetSelector::fromData(WexFoundation::PropertyListEncoder::xpc().encode(NowPlayingWidgetEntryConfiguration{})),
              DeviceAssetSelector{});
}

TEST(DeviceListViewModel, FromGivesOneEntryForADevicePresentAtTheLevelAsked) {
    Device remembered;
    remembered.id = "A1";
    remembered.marketingName = "ZorPods";
    // Each variant below changes one property of the remembered device, so each shows that
    // batteries, a connection or nearness is enough by itself to count as live.
    auto charged = remembered;
    charged.batteries = {WexFoundation::Battery(WexFoundation::Battery::Position::main, 0.5, false)};
    auto connected = remembered;
    connected.isConnectedToHost = true;
    auto near = remembered;
    near.distance = WexFoundation::Distance::near;
    struct Case {
        const char* name;
        Device device;
        std::size_t atLive;
    };
    const Case cases[] = {
        {"known only", remembered, 0}, {"with batteries", charged, 1}, {"connected", connected, 1}, {"near", near, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto live = DeviceListViewModel::from(DeviceViewModel(c.device), DevicePresenceLevel::live);
        ASSERT_EQ(live.size(), c.atLive);
        // The remembered level lets in all four devices, including the one that is merely known.
        const auto all = DeviceListViewModel::from(DeviceViewModel(c.device), DevicePresenceLevel::remembered);
        ASSERT_EQ(all.size(), 1u);
        // The device has no name set, so the row's title is the marketing name, and the row stands
        // for no particular part.
        EXPECT_EQ(all.front(), DeviceListViewModel(c.device, std::nullopt, "ZorPods"));
    }
}

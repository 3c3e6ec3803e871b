#include "WexCore/Feeds/BluetoothHIDClient.hpp"
#include "WexCore/tests/FeedTestSupport.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

using WexCore::BluetoothHIDClient;
using WexCoreTesting::ScriptedClassicClient;

namespace {

WexClassic::BluetoothClassicDevice hidMouse(std::string id, std::uint8_t addressByte, bool connected = true) {
    auto device = WexCoreTesting::classicHeadset(std::move(id), addressByte, connected);
    device.name = "Kim's Mouse";
    device.category = WexFoundation::ClassicAccessoryCategory::mouse;
    return device;
}

struct HIDFixture {
    void onMain(const std::function<void()>& work) { platform::dispatch::mainQueue().sync(work); }
    std::vector<std::string> drained() {
        onMain([&] { hid->waitForQueuedWork(); });
        onMain([] {});
        return reports.values();
    }
    void record(BluetoothHIDClient& target) {
        target.setDeviceFound([this](const auto& device) { reports.push("found " + device.id); });
        target.setDeviceChanged([this](const auto& previous, const auto& device) {
            reports.push("changed " + previous.id + ">" + device.id);
        });
        target.setDeviceLost([this](const auto& device) { reports.push("lost " + device.id); });
    }

    platform::dispatch::ManualClock clock;
    std::shared_ptr<ScriptedClassicClient> client = std::make_shared<ScriptedClassicClient>();
    std::shared_ptr<BluetoothHIDClient> hid = BluetoothHIDClient::make(
        {.client = client,
         .scanner = {.conversion = {.knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(),
                                    .headsetKindInference = true}},
         .clock = clock});
    WexTesting::Inbox<std::string> reports;
};

} // namespace

// The first refresh goes through; one 59 s later does not; one 60 s after the
// last that went through does.
TEST(BluetoothHIDClient, ForcedRefreshIsThrottledToOneAMinute) {
    HIDFixture f;
    const auto refreshAfter = [&](std::chrono::seconds wait) {
        f.clock.advance(wait);
        f.onMain([&] { f.hid->refresh(); });
        return f.client->refreshes;
    };
    EXPECT_EQ(refreshAfter(std::chrono::seconds(0)), 1);
    EXPECT_EQ(refreshAfter(std::chrono::seconds(59)), 1);
    EXPECT_EQ(refreshAfter(std::chrono::seconds(1)), 2);
    EXPECT_EQ(refreshAfter(std::chrono::seconds(59)), 2);
    EXPECT_EQ(refreshAfter(std::chrono::seconds(60)), 3);
}

// Refresh before start makes the scanner but registers nothing: reports flow
// only once start() has run, and only accessories.
TEST(BluetoothHIDClient, ReportsAccessoriesOnlyAfterStart) {
    HIDFixture f;
    f.record(*f.hid);
    f.onMain([&] { f.hid->refresh(); });
    EXPECT_EQ(f.client->observerCount(), 0u);
    f.client->found(hidMouse("M", 1));
    EXPECT_TRUE(f.drained().empty());

    f.onMain([&] { f.hid->start(); });
    f.onMain([&] { f.hid->start(); });
    EXPECT_EQ(f.client->observerCount(), 1u);
    f.client->found(hidMouse("M", 1));
    f.client->found(WexCoreTesting::classicHeadset("H", 2));  // a headset: not this client's
    f.client->changed(hidMouse("M", 1), hidMouse("M", 1));
    f.client->lost(hidMouse("M", 1));
    EXPECT_EQ(f.drained(), (std::vector<std::string>{"found M", "changed M>M", "lost M"}));
}

// Callbacks assigned after start() receive the later reports; a client that
// is gone hears nothing (its scanner's callbacks hold it weakly).
TEST(BluetoothHIDClient, LateCallbacksTakeEffectAndAGoneClientIsQuiet) {
    HIDFixture f;
    f.onMain([&] { f.hid->start(); });
    f.client->found(hidMouse("A", 1));
    EXPECT_TRUE(f.drained().empty());
    f.record(*f.hid);
    f.client->found(hidMouse("B", 2));
    EXPECT_EQ(f.drained(), (std::vector<std::string>{"found B"}));

    f.onMain([&] { f.hid.reset(); });
    f.client->found(hidMouse("C", 3));
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_EQ(f.reports.values(), (std::vector<std::string>{"found B"}));
}

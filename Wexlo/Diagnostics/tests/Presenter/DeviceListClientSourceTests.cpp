// The device-list dump against the helper's device feeds on a private bus:
// the payload holds the devices as the feeds serve them, and a helper that
// is not there gives the fetch error's text.

#if WEXLO_HAS_DEVICE_LIST

#include "Wexlo/Diagnostics/DeviceListClientSource.hpp"
#include "Wexlo/Diagnostics/DeviceListDumpStep.hpp"

#include "WexCore/Feeds/DeviceFeedsService.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include "WexBase/ValueJSON.hpp"

#include <gtest/gtest.h>

#include <future>

using namespace Wexlo;

namespace {

// One run of the step on a main queue of the test's own; the payload text.
std::string dumpOnce(std::chrono::milliseconds timeout) {
    platform::dispatch::DispatchQueue main("manual main", {.wake = [] {}});
    auto step = std::make_shared<DeviceListDumpStep>(DeviceListDumpStep::Options{
        .makeListClient = [timeout] { return std::make_shared<DeviceListClientSource>(WexCore::DeviceFeedsClient::Options{.timeout = timeout}); },
        .mainQueue = main});
    std::promise<std::string> payload;
    auto delivered = payload.get_future();
    step->run({}, [&](TellkitCore::DiagnosisStep::Result result) {
        const auto* bytes = std::get_if<WexBase::Data>(&result);
        payload.set_value(bytes ? std::string(bytes->begin(), bytes->end()) : "<failure>");
    });
    while (delivered.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) main.drain();
    // The run ends on the main queue after its delivery.
    while (step->isRunning()) main.drain();
    return delivered.get();
}

} // namespace

TEST(DeviceListDumpOverTheFeeds, PayloadHoldsTheDevicesAsTheHelperServesThem) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    const WexFoundation::Device headset{.id = "A1", .brand = "Dovez", .marketingName = "ZorPods", .name = "Kim's / ZorPods"};
    const WexFoundation::Device phone{.kind = WexFoundation::DeviceKind::mobile, .id = "P1", .marketingName = "iPhone"};
    {
        WexCore::DeviceFeedsService feeds({});
        feeds.resume();
        feeds.publish({.feed = WexCore::DeviceFeedKind::headset, .event = WexCore::DeviceEventKind::found, .devices = {headset}});
        feeds.publish({.feed = WexCore::DeviceFeedKind::mobile, .event = WexCore::DeviceEventKind::found, .devices = {phone}});

        WexBase::Value::Array expected;
        for (const auto& served : feeds.devices()) {
            expected.push_back(WexBase::Value(WexBase::Value::Dictionary{
                {"device", WexFoundation::Coding::toValue(served.device)},
                {"nameWithPart", WexBase::Value(served.device.name.value_or(served.device.marketingName))}}));
        }
        ASSERT_EQ(expected.size(), 2u);
        EXPECT_EQ(dumpOnce(std::chrono::seconds(10)),
                  WexBase::ValueJSON::write(WexBase::Value(expected), WexBase::JSONWriteOptions::foundationEncoder()));
        feeds.invalidate();
    }
    // No helper: the fetch fails and the report says so.
    EXPECT_EQ(dumpOnce(std::chrono::milliseconds(500)), DeviceListDumpStep::kFetchErrorPayload);
    bus.stop();
}

#endif

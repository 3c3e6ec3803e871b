/*
 * Checks that building a feed part without something it needs throws std::invalid_argument, and
 * that the text names the missing thing. The headset test starts each round from a full set of
 * replay options, clears one of them and hands the rest to the factory. A last construction with
 * nothing cleared must succeed, which shows that the failures come from the cleared option and not
 * from the base set.
 */
#include "WexCore/Discovery/PairingIdentitiesManager.hpp"
#include "WexCore/Feeds/BluetoothHIDClient.hpp"
#include "WexCore/Feeds/ClassicDeviceConversion.hpp"
#include "WexCore/Feeds/EmptyDeviceRegistry.hpp"
#include "WexCore/Feeds/HeadsetDeviceFeed.hpp"
#include "WexCore/Feeds/MobileDeviceFeed.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace WexCore;
namespace le = platform::bluetooth::le;

// `make` fails with std::invalid_argument whose text names what is missing.
template <class Make>
void expectMissing(const std::string& missing, Make make) {
    try {
        make();
        // Reached when nothing was thrown. ADD_FAILURE records the failure without ending the
        // test, so the remaining rows still run.
        ADD_FAILURE() << "made without " << missing;
    } catch (const std::invalid_argument& error) {
        EXPECT_THAT(error.what(), ::testing::HasSubstr(missing));
    }
}

} // namespace

// Nothing stands in for a collaborator the feeds need: a missing one fails
// the construction and says which, before anything is built over it.
TEST(FeedCollaborators, AHeadsetFeedWithoutACollaboratorSaysWhichIsMissing) {
    platform::dispatch::ManualClock clock;
    HeadsetStatusAggregator aggregator{clock};
    const auto knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
    // The replay has no lines, because construction alone is tested and nothing is played.
    auto replay = std::make_shared<le::ReplayCentral>(std::vector<le::ReplayLine>{}, clock);
    const auto make = [&](HeadsetDeviceFeed::Options options) {
        return HeadsetDeviceFeed::make(BLEProximityEngineSettings::defaultValue(), std::make_shared<EmptyDeviceRegistry>(),
                                       std::move(options));
    };
    using Options = HeadsetDeviceFeed::Options;
    // Each row pairs the words expected in the error with the step that clears that one option.
    const std::vector<std::pair<std::string, std::function<void(Options&)>>> drops = {
        {"the LE backend", [](Options& options) { options.central = nullptr; }},
        {"the classic client", [](Options& options) { options.classicClient = nullptr; }},
        {"the pairing client", [](Options& options) { options.pairingClient = nullptr; }},
        {"the device knowledge", [](Options& options) { options.conversion.knowledge = nullptr; }},
        {"the headset status aggregator", [](Options& options) { options.aggregator = nullptr; }},
        {"the low-power preference", [](Options& options) { options.lowPowerMode = nullptr; }},
        {"the telemetry sender", [](Options& options) { options.sendTelemetry = nullptr; }},
    };
    for (const auto& [missing, drop] : drops) {
        // The options are built anew for each row: `drop` changes them and `make` moves them away,
        // so a shared set would be spent after the first row.
        auto options = HeadsetDeviceFeed::replayOptions(replay, clock, aggregator, knowledge);
        drop(options);
        expectMissing(missing, [&] { (void)make(std::move(options)); });
    }
    // With every one given, the feed is made.
    auto feed = make(HeadsetDeviceFeed::replayOptions(replay, clock, aggregator, knowledge));
    EXPECT_NE(feed, nullptr);
    // The block refers to the local `feed`, so it has to finish before the test returns and its
    // locals, such as the clock and the aggregator, go away.
    platform::dispatch::waitOnMain([&] { feed.reset(); });
}

TEST(FeedCollaborators, TheOtherFeedPartsSayWhichCollaboratorIsMissing) {
    expectMissing("the mobile devices controller", [] { (void)MobileDeviceFeed::make({}); });
    expectMissing("the classic client", [] { (void)BluetoothHIDClient::make({}); });
    // The empty options above lack this too, yet the error there has to name the classic client.
    // With the client given, the knowledge is what remains to be reported.
    expectMissing("the device knowledge",
                  [] { (void)BluetoothHIDClient::make({.client = BluetoothClassicDeviceScannerClient::disconnected()}); });
    expectMissing("the device knowledge", [] { (void)ClassicDeviceConversion({}); });
    expectMissing("the classic client", [] { (void)PairingIdentitiesManager::make(nullptr, {}); });
}

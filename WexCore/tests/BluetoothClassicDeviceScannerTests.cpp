/*
 * Drives the scanner with events from a scripted client and compares the reports its callbacks
 * make, in order. The fixture connects the callbacks before any test starts the scanner, and each
 * callback appends to one inbox. Tests post events, drain the scanner and then read the inbox,
 * which keeps earlier reports, so later checks count from the fixture's beginning.
 */
#include "WexCore/Feeds/BluetoothClassicDeviceScanner.hpp"
#include "WexCore/tests/FeedTestSupport.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

using WexCore::BluetoothClassicDeviceScanner;
using WexCoreTesting::classicHeadset;
using WexCoreTesting::ScriptedClassicClient;
using WexFoundation::DeviceKind;
using Event = WexCore::BluetoothClassicDeviceScannerClient::Event;

namespace {

// The previous identifier is set only for a change that came with a previous record. Whether the
// callback ran on the main queue is part of equality, so a report from another queue fails the
// comparison.
struct Report {
    std::string kind;
    std::string id;
    std::optional<std::string> previousID{};
    bool onMainQueue = false;
    friend bool operator==(const Report&, const Report&) = default;
};

struct ScannerFixture {
    // The callbacks capture this fixture's address, so it has to stay where it was made and must
    // not be copied or moved.
    ScannerFixture() {
        // Called inside each callback, so it tells the queue at delivery and not at registration.
        const auto onMain = [] { return platform::dispatch::mainQueue().isCurrent(); };
        scanner->setDeviceFound([this, onMain](const auto& device) { reports.push({"found", device.id, {}, onMain()}); });
        scanner->setDeviceChanged([this, onMain](const auto& previous, const auto& device) {
            reports.push({"changed", device.id, previous ? std::optional(previous->id) : std::nullopt, onMain()});
        });
        scanner->setDeviceLost([this, onMain](const auto& device) { reports.push({"lost", device.id, {}, onMain()}); });
    }
    // Draining comes first because reports may still be on their way; reading the inbox straight
    // away could miss them.
    std::vector<Report> drained() {
        WexCoreTesting::drain(*scanner);
        return reports.values();
    }

    // Declared before the scanner, whose initializer takes it.
    std::shared_ptr<ScriptedClassicClient> client = std::make_shared<ScriptedClassicClient>();
    std::shared_ptr<BluetoothClassicDeviceScanner> scanner = BluetoothClassicDeviceScanner::make(
        client, {.conversion = {.knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(),
                                .headsetKindInference = true}});
    WexTesting::Inbox<Report> reports;
};

} // namespace

// Seven events give three reports: A is found once, B is found although it arrived as a change,
// and the last change of A is reported as one. The unconnected peer, the repeated connection and
// the mouse give none.
TEST(BluetoothClassicDeviceScanner, ReportsConnectedPeersOfItsKindOnTheMainQueue) {
    ScannerFixture f;
    f.scanner->start(DeviceKind::headset);
    const auto away = classicHeadset("A", 1, false);
    f.client->found(away);                                  // not connected: ignored
    f.client->post(Event::deviceConnected, classicHeadset("A", 1));
    f.client->post(Event::deviceConnected, classicHeadset("A", 1));  // already held: nothing
    auto mouse = classicHeadset("M", 2);
    mouse.category = WexFoundation::ClassicAccessoryCategory::mouse;
    f.client->found(mouse);                                 // another kind
    f.client->changed(classicHeadset("B", 3), classicHeadset("B", 3));  // unknown: found instead
    f.client->changed(classicHeadset("A", 1), classicHeadset("A", 1));
    EXPECT_EQ(f.drained(), (std::vector<Report>{{"found", "A", {}, true}, {"found", "B", {}, true},
                                                {"changed", "A", "A", true}}));

    // Disconnected removes and reports lost; the lost report after it finds nothing.
    f.client->post(Event::deviceDisconnected, classicHeadset("A", 1, false));
    f.client->lost(classicHeadset("A", 1, false));
    // A lost report removes a peer that still says it is connected.
    f.client->lost(classicHeadset("B", 3, true));
    // The three earlier reports are still in the inbox, so the two new ones are at positions 3 and
    // 4.
    const auto reports = f.drained();
    ASSERT_EQ(reports.size(), 5u);
    EXPECT_EQ(reports[3], (Report{"lost", "A", {}, true}));
    EXPECT_EQ(reports[4], (Report{"lost", "B", {}, true}));
}

TEST(BluetoothClassicDeviceScanner, ChangeToAPeerOfNoKindIsRefusedAtTheGate) {
    ScannerFixture f;
    f.scanner->start(DeviceKind::headset);
    f.client->found(classicHeadset("A", 1));
    auto speaker = classicHeadset("A", 1);
    speaker.category = WexFoundation::ClassicAccessoryCategory::speaker;
    // The new record fails the target test (no kind): nothing at all.
    f.client->changed(classicHeadset("A", 1), speaker);
    // Losing A afterwards is the probe: a lost report comes only for a peer still held, so the
    // refused change neither removed nor replaced it silently.
    f.client->lost(classicHeadset("A", 1));
    const auto reports = f.drained();
    ASSERT_EQ(reports.size(), 2u);  // found, then lost: the entry was still held
    EXPECT_EQ(reports[1], (Report{"lost", "A", {}, true}));

}

// The counts show that registrations do not pile up: a second start with the same kind adds
// nothing, and a start with another kind switches the target while still leaving one observer and
// two handlers. Stopping releases them all.
TEST(BluetoothClassicDeviceScanner, StartsAndStopsItsRegistrationsOnce) {
    ScannerFixture f;
    f.scanner->stop();  // stopped: nothing
    f.scanner->start(DeviceKind::headset);
    f.scanner->start(DeviceKind::headset);
    EXPECT_EQ(f.client->observerCount(), 1u);
    EXPECT_EQ(f.client->handlerCount(), 2u);
    EXPECT_EQ(f.client->activations, 1);
    f.scanner->start(DeviceKind::accessory);
    EXPECT_EQ(f.client->observerCount(), 1u);
    EXPECT_EQ(f.client->handlerCount(), 2u);
    EXPECT_EQ(f.scanner->targetDeviceKind(), DeviceKind::accessory);
    f.scanner->stop();
    EXPECT_EQ(f.client->observerCount(), 0u);
    EXPECT_EQ(f.client->handlerCount(), 0u);
    EXPECT_FALSE(f.scanner->isRunning());
}

// A peer that left while the scanner was stopped is found again after a
// restart: stop() forgets what was reported, start() refreshes the client.
TEST(BluetoothClassicDeviceScanner, RestartAfterAPeerLeftFindsItAgain) {
    ScannerFixture f;
    f.scanner->start(DeviceKind::headset);
    f.client->post(Event::deviceConnected, classicHeadset("A", 1));
    // Draining before the stop makes sure that the first report has been delivered.
    EXPECT_EQ(f.drained().size(), 1u);
    f.scanner->stop();
    // The peer disconnects and connects again while stopped: nobody hears it.
    f.client->post(Event::deviceDisconnected, classicHeadset("A", 1, false));
    f.scanner->start(DeviceKind::headset);
    // One refresh for each of the two starts.
    EXPECT_EQ(f.client->refreshes, 2);
    f.client->post(Event::deviceConnected, classicHeadset("A", 1));
    // The second found report depends on stop() having forgotten A; a peer still held would make
    // the new connection event pass without a report, as in the first test.
    EXPECT_EQ(f.drained(), (std::vector<Report>{{"found", "A", {}, true}, {"found", "A", {}, true}}));
}

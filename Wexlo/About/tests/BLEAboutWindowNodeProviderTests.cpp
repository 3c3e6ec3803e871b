// The node provider on a replay file and a manual clock: nodes announced,
// updated and flashed, expired; the 50-node bound; stop() and start(); the
// central's states; head poses relayed.

#include "Wexlo/About/BLEAboutWindowNodeProvider.hpp"

#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/motion/TestSupport/ScriptedPoseSource.hpp"

#include "testing/Inbox.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <sstream>

namespace le = platform::bluetooth::le;
using platform::dispatch::DispatchQueue;
using platform::dispatch::ManualClock;
using Wexlo::AboutWindowNode;
using Wexlo::BLEAboutWindowNodeProvider;
using namespace std::chrono_literals;

namespace {

// Forwards to a replay and counts the scan requests.
class CountingCentral final : public le::Central {
public:
    // The provider gets this wrapper while the fixture keeps the same replay, so states and
    // advertisements come from the replay and only start() adds anything of its own.
    explicit CountingCentral(std::shared_ptr<le::ReplayCentral> replay) : replay_(std::move(replay)) {}
    WexBase::Cancellable observeState(std::function<void(le::CentralState)> handler) override {
        return replay_->observeState(std::move(handler));
    }
    le::CentralState state() const override { return replay_->state(); }
    void start(const le::ScanRequest& request) override {
        // Count and request are stored before the replay is started, so whatever it does inside
        // start() finds both up to date. A repeated request counts again, even when the replay is
        // already scanning.
        ++starts;
        lastRequest = request;
        replay_->start(request);
    }
    void stop() override { replay_->stop(); }
    bool isScanning() const override { return replay_->isScanning(); }
    WexBase::Cancellable observeAdvertisements(std::function<void(const le::Advertisement&)> handler) override {
        return replay_->observeAdvertisements(std::move(handler));
    }
    std::optional<le::PeripheralAddress> address(const WexBase::UUID& peripheral) const override {
        return replay_->address(peripheral);
    }
    le::FindMySource& findMy() override { return replay_->findMy(); }

    // Atomic because the test body reads it from outside the main queue. lastRequest stays
    // default-constructed until the first scan is requested.
    std::atomic<int> starts{0};
    le::ScanRequest lastRequest{};

private:
    std::shared_ptr<le::ReplayCentral> replay_;
};

// One replay line, ended by a newline so that calls can be joined with +. The doubled braces are
// literal braces to fmt. The device number becomes the last address byte in hex, so device 10 ends
// in 0A and device 99 in 63; equal numbers mean the same advertiser.
std::string advertisement(double t, int device, int rssi) {
    return fmt::format("{{\"t\": {}, \"address\": \"5A:00:00:00:00:{:02X}\", \"rssi\": {}}}\n", t, device, rssi);
}

std::string state(double t, const char* name) { return fmt::format("{{\"t\": {}, \"state\": \"{}\"}}\n", t, name); }

class ProviderTest : public ::testing::Test {
protected:
    // Replay times count from the clock's start; lines at 0 take effect here.
    void make(const std::string& replay) {
        std::istringstream input(replay);
        auto lines = le::parseReplay(input, "replay");
        replayCentral = std::make_shared<le::ReplayCentral>(std::move(lines), clock);
        // The replay begins before the provider exists, so an "unauthorized" at 0 is the state the
        // provider starts from and not a change it observes.
        replayCentral->begin();
        central = std::make_shared<CountingCentral>(replayCentral);
        provider = BLEAboutWindowNodeProvider::make(
            {.central = central,
             .clock = clock,
             .makeMotionReader = [this](DispatchQueue queue) {
                 // Without a pose source unless the test reads poses.
                 auto source = readsPoses ? poses : nullptr;
                 // readsPoses is looked at when this factory runs, so a test has to set it before
                 // make(). The source is captured by value, which gives the reader's options their
                 // own reference to it.
                 return WexCore::HeadsetMotionReader::make(
                     queue, {.poseSource = [source](const DispatchQueue&) { return source; }, .clock = clock});
             }});
        // Builds one callback per kind of event. Each checks that it runs on the main queue,
        // because events and names have no lock and rely on that queue alone, and that no node
        // from this provider is marked as hero or highlighted.
        const auto record = [this](const char* kind) {
            return [this, kind](const AboutWindowNode& node) {
                EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent());
                EXPECT_FALSE(node.isHeroNode);
                EXPECT_FALSE(node.isHighlighted);
                events.push_back(describe(kind, node));
            };
        };
        provider->setAddNode(record("add"));
        provider->setUpdateNode(record("update"));
        provider->setFlashNode(record("flash"));
        provider->setRemoveNode(record("remove"));
        // Poses go to an inbox instead of events, so the test body can block until a given number
        // has arrived.
        provider->setPoseChanged([this](const WexCore::RMQuaternion& pose) { receivedPoses.push(pose); });
    }

    // "add A#0 -60": node ids are named by first appearance.
    std::string describe(const char* kind, const AboutWindowNode& node) {
        EXPECT_TRUE(WexBase::UUID::fromString(node.id)) << node.id;
        // The letter is worked out before the insertion: the first id meets an empty map and gets
        // A, the next gets B. An id already known keeps its letter, so a returning advertiser
        // shows as B only if it was given a new id. Past 26 ids the letters run beyond Z, which is
        // why the fifty-node test compares index and signal only.
        auto [name, fresh] = names.try_emplace(node.id, std::string(1, static_cast<char>('A' + names.size())));
        return fmt::format("{} {}#{} {}", kind, name->second, node.index, node.rssi);
    }

    // Everything posted to the main queue so far.
    std::vector<std::string> drain() {
        // The empty block works as a barrier: once sync() returns, the callbacks queued before it
        // have run and events can be read here. The exchange leaves the list empty, so each step
        // sees just its own events.
        platform::dispatch::mainQueue().sync([] {});
        return std::exchange(events, {});
    }

    void onMain(const std::function<void()>& work) { platform::dispatch::mainQueue().sync(work); }

    // Declared first and so destroyed last, because the main queue below holds a pointer to it and
    // the replay and provider run on it.
    ManualClock clock;
    // Replaces the process's main queue for one test with a queue on the manual clock. It stands
    // before the provider, so the override is still in place when the provider is destroyed.
    WexBase::SharedInstance<DispatchQueue>::ScopedOverride mainScope = platform::dispatch::mainQueueInstance().install(
        std::make_shared<DispatchQueue>("main", platform::dispatch::QueueOptions{.clock = &clock}));
    std::shared_ptr<platform::motion::ScriptedPoseSource> poses = std::make_shared<platform::motion::ScriptedPoseSource>();
    bool readsPoses = false;
    std::shared_ptr<le::ReplayCentral> replayCentral;
    std::shared_ptr<CountingCentral> central;
    std::shared_ptr<BLEAboutWindowNodeProvider> provider;
    std::vector<std::string> events;               // main queue
    std::map<std::string, std::string> names;      // main queue
    WexTesting::Inbox<WexCore::RMQuaternion> receivedPoses;
};

// One action and the events it must cause. The time counts for advance alone, but expected is
// compared after start and stop too, so an empty list asserts that the step reported nothing.
struct Step {
    enum Kind { start, stop, advance } kind;
    std::chrono::milliseconds by{};
    std::vector<std::string> expected{};
};

struct ProviderCase {
    const char* name;
    std::string replay;
    std::vector<Step> steps;
    // Scans asked of the central over the whole case: 0 when the state forbids it, 2 when scanning
    // has to be asked for again.
    int expectedScanRequests = 1;
};

} // namespace

TEST_F(ProviderTest, AnnouncesUpdatesFlashesAndExpiresAdvertisers) {
    // Expiry falls 20 s after the last advertisement heard. In the second case that is 22 s, not
    // 21 s, so the 19 s step ending at 21 s is silent. In the index case B, last heard at 1 s,
    // goes at 21 s; two nodes remain, so D gets index 2 at 22 s although C still has it. In the
    // stop() case the advertisement at 30 s falls between the scans; A is heard at 45 s and
    // removed at 65 s, while B, whose expiry was dropped, is never removed.
    const std::vector<ProviderCase> cases = {
        {"the first advertiser is node 0",
         advertisement(1, 1, -60),
         {{Step::start}, {Step::advance, 1s, {"add A#0 -60"}}}},
        {"heard again 1 s later: update then flash, and the expiry moves",
         advertisement(1, 1, -60) + advertisement(2, 1, -55),
         {{Step::start},
          {Step::advance, 2s, {"add A#0 -60", "update A#0 -55", "flash A#0 -55"}},
          {Step::advance, 19s, {}},
          {Step::advance, 1s, {"remove A#0 -55"}}}},
        {"20 s of silence removes; heard later, it is a new node with a new id",
         advertisement(1, 1, -60) + advertisement(30, 1, -61),
         {{Step::start},
          {Step::advance, 20999ms, {"add A#0 -60"}},
          {Step::advance, 1ms, {"remove A#0 -60"}},
          {Step::advance, 9s, {"add B#0 -61"}}}},
        {"indexes are not renumbered: D takes the table's size, like C",
         advertisement(1, 1, -50) + advertisement(1, 2, -51) + advertisement(1, 3, -52) + advertisement(12, 1, -50) +
             advertisement(12, 3, -52) + advertisement(22, 4, -53),
         {{Step::start},
          {Step::advance, 1s, {"add A#0 -50", "add B#1 -51", "add C#2 -52"}},
          {Step::advance, 11s, {"update A#0 -50", "flash A#0 -50", "update C#2 -52", "flash C#2 -52"}},
          {Step::advance, 9s, {"remove B#1 -51"}},
          {Step::advance, 1s, {"add D#2 -53"}}}},
        {"stop() drops the expiries and keeps the nodes; after start() they update, not add",
         advertisement(1, 1, -60) + advertisement(1, 2, -70) + advertisement(30, 1, -65) + advertisement(45, 1, -66),
         {{Step::start},
          {Step::advance, 1s, {"add A#0 -60", "add B#1 -70"}},
          {Step::stop},
          {Step::advance, 40s, {}},
          {Step::start},
          {Step::advance, 5s, {"update A#0 -66", "flash A#0 -66"}},
          {Step::advance, 20s, {"remove A#0 -66"}},
          {Step::advance, 60s, {}}},
         2},
        {"start() twice asks for one scan",
         advertisement(1, 1, -60),
         {{Step::start}, {Step::start}, {Step::advance, 1s, {"add A#0 -60"}}}},
        {"unauthorized: no scan, no node",
         state(0, "unauthorized") + state(1, "poweredOn") + advertisement(2, 1, -60),
         {{Step::start}, {Step::advance, 2s, {}}},
         0},
        {"unsupported: no scan",
         state(0, "unsupported") + advertisement(2, 1, -60),
         {{Step::start}, {Step::advance, 2s, {}}},
         0},
        {"powered off mid-scan: nothing heard; powered on again: scanning resumes",
         state(0, "poweredOn") + advertisement(1, 1, -60) + state(2, "poweredOff") + advertisement(3, 1, -61) +
             state(4, "poweredOn") + advertisement(5, 1, -62),
         {{Step::start},
          {Step::advance, 1s, {"add A#0 -60"}},
          {Step::advance, 3s, {}},
          {Step::advance, 1s, {"update A#0 -62", "flash A#0 -62"}}},
         2},
    };
    // The cases share the fixture's clock, which is not set back between them; replay, central and
    // provider are made anew for each.
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        make(testCase.replay);
        for (const auto& step : testCase.steps) {
            switch (step.kind) {
            case Step::start: onMain([&] { provider->start(); }); break;
            case Step::stop: onMain([&] { provider->stop(); }); break;
            case Step::advance: clock.advance(step.by); break;
            }
            // Draining after every step ties each event to the step that caused it; a late or
            // early expiry shows up in the wrong step.
            EXPECT_EQ(drain(), step.expected);
        }
        EXPECT_EQ(central->starts.load(), testCase.expectedScanRequests);
        // Without a scan there is no request to look at, only the default one.
        if (testCase.expectedScanRequests > 0) EXPECT_TRUE(central->lastRequest.everyAdvertiser);
        onMain([&] { provider->stop(); });
        provider.reset();
        // Cleared on the main queue, after the callbacks already queued there, so the next case
        // starts again at A.
        onMain([&] { names.clear(); });
    }
}

// Fifty nodes at most: the 51st advertiser gets no node, yet its expiry runs
// (and finds nothing); the first new advertiser after an expiry takes index 49.
TEST_F(ProviderTest, FiftyNodesAtMostAndTheNextTakesTheTableSize) {
    // Device 0 is heard alone at 1 s and expires first, at 21 s. Devices 1 to 50 follow at 5 s,
    // and device 50 is the one too many. Devices 1 to 49 are heard again at 24 s, which moves
    // their expiry to 44 s; device 50 is not, so its expiry stays at 25 s. Device 99 arrives at 26
    // s, when one place is free.
    std::string replay = advertisement(1, 0, -40);
    for (int device = 1; device <= 50; ++device) replay += advertisement(5, device, -40 - device);
    for (int device = 1; device < 50; ++device) replay += advertisement(24, device, -40 - device);
    replay += advertisement(26, 99, -90);
    make(replay);
    onMain([&] { provider->start(); });
    clock.advance(5s);
    auto seen = drain();
    ASSERT_EQ(seen.size(), 50u);
    // The last node announced is device 49: index 49, signal -40 - 49 = -89.
    EXPECT_TRUE(seen.back().ends_with("#49 -89")) << seen.back();
    EXPECT_EQ(provider->nodeCount(), 50u);
    EXPECT_EQ(provider->pendingExpiryCount(), 51u) << "the 51st advertiser has an expiry";

    clock.advance(16s);
    EXPECT_EQ(drain(), std::vector<std::string>{"remove A#0 -40"});
    clock.advance(3s);
    EXPECT_EQ(drain().size(), 98u) << "49 updates, each with its flash";
    clock.advance(1s);
    EXPECT_EQ(drain(), std::vector<std::string>{}) << "the 51st advertiser's expiry removes nothing";
    // Of 51 expiries, device 0's ran at 21 s and device 50's at 25 s, which leaves 49.
    EXPECT_EQ(provider->pendingExpiryCount(), 49u);
    clock.advance(1s);
    seen = drain();
    ASSERT_EQ(seen.size(), 1u);
    // Device 0's removal left 49 nodes, so the newcomer gets index 49, the same as device 49,
    // which is still in the table.
    EXPECT_EQ(seen[0].substr(seen[0].find('#')), "#49 -90");
}

TEST_F(ProviderTest, RelaysHeadPosesInOrderAndNoneAfterTheProviderIsGone) {
    readsPoses = true;
    // The reading is in place before start(), so the first poll already finds it; the first pose
    // is expected without moving the clock.
    poses->setReading({.pose = platform::motion::ListenerPose{"<0.1, 0.2, 0.3, 0.9>"}});
    make(advertisement(1, 1, -60));
    onMain([&] { provider->start(); });
    ASSERT_EQ(receivedPoses.waitFor(1).size(), 1u);
    poses->setReading({.pose = platform::motion::ListenerPose{"<0, 0.5, -0.5, 1>"}});
    clock.advance(100ms);
    const auto values = receivedPoses.waitFor(2);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], (WexCore::RMQuaternion{0.1F, 0.2F, 0.3F, 0.9F}));
    EXPECT_EQ(values[1], (WexCore::RMQuaternion{0, 0.5F, -0.5F, 1}));

    // A main-queue delivery running now holds the provider until it returns.
    const std::weak_ptr<BLEAboutWindowNodeProvider> gone = provider;
    provider.reset();
    platform::dispatch::mainQueue().sync([] {});
    ASSERT_TRUE(gone.expired());
    // Taken only once the provider is gone. The clock then moves 1 s, ten times the 100 ms that
    // brought the second pose, so a reader still running would raise the count.
    const int pollsBefore = poses->polls();
    clock.advance(1s);
    platform::dispatch::mainQueue().sync([] {});
    EXPECT_EQ(poses->polls(), pollsBefore) << "the reader stopped with the provider";
    EXPECT_EQ(receivedPoses.values().size(), 2u);
}

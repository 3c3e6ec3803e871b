/*
 * Checks how the router follows the system: which routes it lists, what it publishes as current,
 * which events it sends and when it makes its volume observers. Tests change the simulated system,
 * wait for the router to be idle and compare published values with the events taken from the
 * stream. Delays run on a manual clock moved by advance(), so their limits can be tested to the
 * millisecond. Volume reads and pings finish on other queues and are awaited in real time.
 */
#include "audio/tests/AudioRouterTestFixture.hpp"

#include <algorithm>
#include <unordered_set>

namespace WexAudio::testing {
namespace {

using Scope_ = AudioRoute::Scope;

// Reduces routes to ID and scope, so a comparison covers membership and order but not volume, mute
// or name.
std::vector<std::pair<ObjectID, Scope_>> idsAndScopes(const std::vector<AudioRoute>& routes) {
    std::vector<std::pair<ObjectID, Scope_>> result;
    for (const auto& route : routes) result.emplace_back(route.id, route.scope);
    return result;
}

// 0.0 and -0.0 compare equal but differ in their bits, so a hash over the raw bits would break the
// rule that equal keys have equal hashes, on which unordered containers depend.
TEST(AudioRouterIOParameters, NegativeZeroVolumeIsEqualAndHashesAlike) {
    const AudioRouter::IOParameters zero{7, 0.0F, true, false};
    const AudioRouter::IOParameters negativeZero{7, -0.0F, true, false};
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(std::hash<AudioRouter::IOParameters>{}(zero), std::hash<AudioRouter::IOParameters>{}(negativeZero));
    EXPECT_NE(zero, (AudioRouter::IOParameters{7, 0.0F, true, true}));
    EXPECT_EQ(AudioRouter::IOParameters::empty, AudioRouter::IOParameters{});
}

TEST_F(AudioRouterTest, ActivationListsOutputsFirstOnceAndMakesObserversAfter200ms) {
    const auto speakers = addOutput("speakers");
    const auto microphone = addInput("mic");
    // Has channels in both directions and must therefore appear twice, once among the outputs and
    // once among the inputs.
    const auto both = system_->addDevice({.uid = "both", .name = "Both", .outputChannels = 2, .inputChannels = 2});
    // Neither default is reported, so activation has to read both for itself.
    setDefault(selector::kDefaultOutput, speakers, false);
    setDefault(selector::kDefaultInput, microphone, false);

    router_->activate();
    router_->activate();  // during start-up: nothing more
    router_->waitUntilIdleForTesting();

    EXPECT_EQ(idsAndScopes(router_->availableRoutes().value()),
              (std::vector<std::pair<ObjectID, Scope_>>{
                  {speakers, Scope_::output}, {both, Scope_::output}, {microphone, Scope_::input}, {both, Scope_::input}}));
    EXPECT_EQ(router_->currentOutputRoute().value()->id, speakers);
    EXPECT_EQ(router_->currentInputRoute().value()->id, microphone);

    // The configuration signal of start-up takes effect 200 ms later.
    advance(199ms);
    // At 199 ms nothing has been made; the one further millisecond completes the 200 ms delay.
    EXPECT_EQ(router_->volumeObserverCreationsForTesting(), 0U);
    advance(1ms);
    EXPECT_EQ(router_->volumeObserverCreationsForTesting(), 1U);
    EXPECT_TRUE(router_->hasVolumeObserversForTesting());

    // One set of observers: one event per change.
    takeEvents();
    setDefault(selector::kDefaultOutput, both);
    const auto changes = only<Event::RouteChanged>(takeEvents());
    // Had the second activate() subscribed again, this single change of default would arrive as
    // two events.
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].previousRoute->id, speakers);
    EXPECT_EQ(changes[0].newRoute->id, both);
}

// What changes while the router populates, before it subscribes, is
// announced to none of its observers: a default input that moved or an
// output device that came then is caught up once it listens.
class AudioRouterActivation : public AudioRouterTest, public ::testing::WithParamInterface<bool> {};

// Runs once for each kind of change. The sink makes its change in the middle of the population, at
// the moment the input route is published, and the test then checks that the final state includes
// it.
TEST_P(AudioRouterActivation, ChangesBetweenThePopulationAndTheSubscriptionsAreCaughtUp) {
    const bool deviceCame = GetParam();
    const auto microphone = addInput("mic");
    const auto headset = addInput("buds");
    setDefault(selector::kDefaultInput, microphone, false);
    // On the main queue, as the population publishes the input route.
    std::optional<ObjectID> dock;
    auto token = router_->currentInputRoute().sink([&](const std::optional<AudioRoute>& route) {
        // Acts once, on the first real input route. Once dock is set, later publications,
        // including those caused by the change itself, are ignored.
        if (!route || dock || route->id == headset) return;
        // The unknown ID still fills the optional, so dock also marks that the sink has acted when
        // no device was added.
        dock = deviceCame ? addOutput("dock") : platform::audio::kUnknownObject;
        if (deviceCame) {
            // Adding a device reports nothing by itself, so the change of the device list is fired
            // here.
            system_->fire(platform::audio::kSystemObject, {{selector::kOwnedObjects}});
        } else {
            setDefault(selector::kDefaultInput, headset);
        }
    });
    activate();
    // Without this check the test could pass or fail for the wrong reason if the sink had never
    // found a route to act on.
    ASSERT_TRUE(dock);
    if (deviceCame) {
        const auto routes = idsAndScopes(router_->availableRoutes().value());
        EXPECT_NE(std::find(routes.begin(), routes.end(), std::pair(*dock, Scope_::output)), routes.end());
    } else {
        EXPECT_EQ(router_->currentInputRoute().value()->id, headset);
    }
}

// Bool() supplies false and true: the input that moved, then the device that came.
INSTANTIATE_TEST_SUITE_P(InputMovedOrDeviceCame, AudioRouterActivation, ::testing::Bool());

// The delayed creation step still runs and is counted once, yet it leaves no observers because
// there is no current device to observe.
TEST_F(AudioRouterTest, WithoutDevicesNothingIsCurrentAndNoObserverIsMade) {
    activate();
    advance(200ms);
    EXPECT_TRUE(router_->availableRoutes().value().empty());
    EXPECT_FALSE(router_->currentOutputRoute().value());
    EXPECT_FALSE(router_->currentInputRoute().value());
    EXPECT_EQ(router_->volumeObserverCreationsForTesting(), 1U);
    EXPECT_FALSE(router_->hasVolumeObserversForTesting());
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(AudioRouterTest, FiveConfigurationSignalsWithin100msGiveOneRecreation) {
    addOutput("speakers");
    activate();
    advance(200ms);
    // Uses up the creation belonging to start-up, so a second one can come from the signals below
    // alone.
    ASSERT_EQ(router_->volumeObserverCreationsForTesting(), 1U);
    for (int signal = 0; signal < 5; ++signal) {
        // Each device-list change repopulates, and each population signals.
        system_->fire(platform::audio::kSystemObject, {{selector::kOwnedObjects}});
        // Lets the router take in the signal before the clock moves; otherwise several signals
        // could fall on the same instant.
        router_->waitUntilIdleForTesting();
        advance(20ms);
    }
    // The signals came at 0, 20, 40, 60 and 80 ms and the clock now stands at 100. Since each
    // signal restarts the delay, creation is due at 280 ms: not yet at 260, but after the last 20.
    EXPECT_EQ(router_->volumeObserverCreationsForTesting(), 1U);
    advance(160ms);  // 180 ms after the last signal
    EXPECT_EQ(router_->volumeObserverCreationsForTesting(), 1U);
    advance(20ms);
    EXPECT_EQ(router_->volumeObserverCreationsForTesting(), 2U);
}

TEST_F(AudioRouterTest, VolumeChangeRepublishesTheOutputRouteWithoutRouteChanged) {
    const auto speakers = addOutput("speakers");
    setDefault(selector::kDefaultOutput, speakers, false);
    activate();
    // Makes the observers, and the 10 ms that follow let their debounce run out before the events
    // so far are thrown away.
    advance(200ms);
    advance(10ms);
    takeEvents();

    setVolume(speakers, scope::kOutput, 0.25F);
    advance(10ms);  // the observer's debounce, then its reads
    const AudioRouter::IOParameters reported{speakers, 0.25F, false, false};
    // The observer reads on another queue, which waiting for the router does not cover, hence the
    // polling.
    EXPECT_TRUE(eventually([&] { return router_->continuousOutputParameters().value() == reported; }));
    const auto events = takeEvents();
    EXPECT_FLOAT_EQ(router_->currentOutputRoute().value()->volume, 0.25F);
    EXPECT_TRUE(only<Event::RouteChanged>(events).empty());
    const auto parameters = only<Event::ParametersChanged>(events);
    // Guards the back() below, which is undefined on an empty vector. The last event is checked
    // because one change may report parameters more than once.
    ASSERT_FALSE(parameters.empty());
    EXPECT_EQ(parameters.back().scope, Scope_::output);
    EXPECT_EQ(parameters.back().parameters, reported);
}

// An input behaves differently from the output: the system now says muted, but the published route
// keeps the state it had at activation, and no route change is sent.
TEST_F(AudioRouterTest, InputPropertyChangeKeepsThePublishedInputRoute) {
    const auto microphone = addInput("mic");
    setDefault(selector::kDefaultInput, microphone, false);
    activate();
    system_->setValue(microphone, {selector::kMute, scope::kInput}, std::uint32_t{1}, true);
    system_->fire(microphone, {{selector::kMute, scope::kInput}});
    const auto events = takeEvents();
    EXPECT_FALSE(router_->currentInputRoute().value()->isMuted);
    EXPECT_TRUE(only<Event::RouteChanged>(events).empty());
}

// Losing the device gives one event from the old route to none. Reporting the same missing default
// again changes nothing, so no event of any kind follows.
TEST_F(AudioRouterTest, OutputGoneGivesOneRouteChangedAndALaterNotificationNone) {
    const auto speakers = addOutput("speakers");
    setDefault(selector::kDefaultOutput, speakers, false);
    activate();
    takeEvents();

    system_->removeObject(speakers);
    setDefault(selector::kDefaultOutput, platform::audio::kUnknownObject);
    const auto changes = only<Event::RouteChanged>(takeEvents());
    ASSERT_EQ(changes.size(), 1U);
    EXPECT_EQ(changes[0].scope, Scope_::output);
    EXPECT_EQ(changes[0].previousRoute->id, speakers);
    EXPECT_FALSE(changes[0].newRoute);
    EXPECT_FALSE(router_->currentOutputRoute().value());

    setDefault(selector::kDefaultOutput, platform::audio::kUnknownObject);
    EXPECT_TRUE(takeEvents().empty());
}

TEST_F(AudioRouterTest, SubscribersGetTheSameOrderAndOneLeavingEndsOnlyItsOwn) {
    const auto first = addOutput("first");
    const auto second = addOutput("second");
    setDefault(selector::kDefaultOutput, first, false);
    activate();
    takeEvents();
    // Held in an optional so that reset() can destroy the stream in mid-test, which is what ends
    // the subscription.
    std::optional<WexFoundation::AsyncStream<Event>> other(router_->events());
    EXPECT_EQ(router_->subscriberCountForTesting(), 2U);

    setDefault(selector::kDefaultOutput, second);
    // Lets the first switch finish before the next, so that two separate events are expected, the
    // second leading back to the first device.
    router_->waitUntilIdleForTesting();
    setDefault(selector::kDefaultOutput, first);
    const auto mine = takeEvents();
    const auto theirs = takeEvents(*other);
    ASSERT_EQ(mine.size(), 2U);
    EXPECT_EQ(mine, theirs);
    EXPECT_EQ(only<Event::RouteChanged>(mine)[1].newRoute->id, first);

    other.reset();
    EXPECT_EQ(router_->subscriberCountForTesting(), 1U);
    setDefault(selector::kDefaultOutput, second);
    // The remaining subscriber still gets its event after the other one has left.
    EXPECT_EQ(takeEvents().size(), 1U);
}

// A ping follows a new address, not a new device. Speakers without an address give none, the
// headset gives the first, its second output with the same address none, and the other headset the
// second.
TEST_F(AudioRouterTest, OutputAddressIsPublishedAndPingedOncePerNewAddress) {
    const auto speakers = addOutput("speakers");
    const auto headset = addOutput("AA-BB-CC-DD-EE-01:output", fourCharCode("blue"));
    const auto sameHeadset = addOutput("AA-BB-CC-DD-EE-01:output2", fourCharCode("blue"));
    const auto otherHeadset = addOutput("AA-BB-CC-DD-EE-02:output", fourCharCode("blue"));
    setDefault(selector::kDefaultOutput, speakers, false);
    activate();
    EXPECT_FALSE(router_->currentOutputRouteAddress().value());

    setDefault(selector::kDefaultOutput, headset);
    router_->waitUntilIdleForTesting();
    EXPECT_EQ(router_->currentOutputRouteAddress().value(), (WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01}));
    EXPECT_EQ(waitForPings(1), 1U);

    setDefault(selector::kDefaultOutput, sameHeadset);  // same address: no second ping
    setDefault(selector::kDefaultOutput, otherHeadset);
    router_->waitUntilIdleForTesting();
    EXPECT_EQ(router_->currentOutputRouteAddress().value(), (WexBase::Data{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02}));
    // The total stays at 2 after two more switches, so the device with the repeated address added
    // nothing.
    EXPECT_EQ(waitForPings(2), 2U);
    EXPECT_EQ(waitForPings(3, 300ms), 2U);  // and no late ping of the first address
}

TEST_F(AudioRouterTest, BurstOfChangesForOneRouteEndsWithItsLatestState) {
    const auto speakers = addOutput("speakers");
    setDefault(selector::kDefaultOutput, speakers, false);
    activate();
    // Reports volumes from 1/40 up to 40/40 without waiting in between, so changes can pile up;
    // the published route must end at 1.0 and not at an older reading.
    for (int step = 1; step <= 40; ++step) setVolume(speakers, scope::kOutput, static_cast<float>(step) / 40.0F);
    router_->waitUntilIdleForTesting();
    EXPECT_FLOAT_EQ(router_->currentOutputRoute().value()->volume, 1.0F);
    // Route changes leave in the order the routes were published.
    const auto second = addOutput("second");
    for (int round = 0; round < 5; ++round) {
        setDefault(selector::kDefaultOutput, second);
        // Waiting after each switch keeps the two directions apart, so five rounds give ten
        // events.
        router_->waitUntilIdleForTesting();
        setDefault(selector::kDefaultOutput, speakers);
        router_->waitUntilIdleForTesting();
    }
    // Nothing was taken from the stream since activation, so the count of ten also proves that the
    // burst of volumes sent no route change.
    const auto changes = only<Event::RouteChanged>(takeEvents());
    ASSERT_EQ(changes.size(), 10U);
    // Each event must start from the route the previous one ended with; a lost or swapped event
    // would break this chain.
    for (std::size_t index = 1; index < changes.size(); ++index) {
        EXPECT_EQ(changes[index].previousRoute->id, changes[index - 1].newRoute->id);
    }
    EXPECT_EQ(changes.back().newRoute->id, speakers);
}

} // namespace
} // namespace WexAudio::testing

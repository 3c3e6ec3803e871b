// The Mac pairing step: its bar by the controller's state, its actions and
// the flow's confetti, over the scripted manager.

#include "MacPairingTestSupport.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/DeviceEnrollmentPairMacDeviceStep.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"

#include <future>

namespace {

using namespace MacPairingTesting;
using Wexlo::DeviceEnrollmentFlow;
using Wexlo::DeviceEnrollmentPairMacDeviceStep;

// Runs the controller fixture's helpers against the controller that the step made for itself, so a
// test scripts manager events and then looks at the step's bar or at the flow around it.
class MacStepFixture : public ControllerFixture {
public:
    MacStepFixture() {
        main.sync([&] {
            // The base's controller goes before the step builds another from the same
            // collaborators. Taking over the step's controller on the last line is what makes
            // activate(), found() and pair() act on the step.
            controller.reset();
            step = std::make_shared<DeviceEnrollmentPairMacDeviceStep>(services, collaborators());
            controller = step->pairingController();
        });
    }
    ~MacStepFixture() override {
        // Runs before the base's own teardown, on the main queue. The flow is released first
        // because it has the step as its current one after showIn().
        main.sync([&] {
            flow.reset();
            step.reset();
        });
    }

    struct Bar {
        std::optional<std::string> primary;
        std::optional<std::string> secondary;
        bool backdrop;
    };
    Bar bar() {
        return onMain([&] {
            // Called by hand so that the titles match the controller at once, without a flow and
            // without waiting for a rerun on the main queue.
            step->updateProperties();
            return Bar{step->defaultButtonTitle(), step->secondaryButtonTitle(), step->wantsSafeAreaBackdrop()};
        });
    }

    // Makes the step the current one of `shown`.
    void showIn(std::shared_ptr<DeviceEnrollmentFlow> shown) {
        flow = std::move(shown);
        onMain([&] { flow->go(step); });
    }
    void pairWithAlpha() {
        activate();
        found(alpha);
        pair();
        // Must carry the id that the scripted manager gave to the invitation sent by pair(), which
        // is INV-1 unless a test sets nextInvitationID.
        remoteAcceptance("INV-1", alpha);
        main.sync([] {}); // the step machine's rerun of updateProperties()
    }

    // Runs the flow's default action (Pair, Try Again or Finish) and waits for it.
    void pressDefault() {
        // Shared because the completion is kept as a copyable function, and because it may still
        // fire after this helper has given up waiting.
        auto done = std::make_shared<std::promise<void>>();
        auto future = done->get_future();
        onMain([&] { flow->performDefaultAction([done] { done->set_value(); }); });
        // A failed ASSERT leaves this helper but not the test that called it, so the checks after
        // pressDefault() still run.
        ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // Lets the work that the action posted to the main queue finish before the caller reads
        // the step.
        main.sync([] {});
    }

    std::shared_ptr<Wexlo::DeviceEnrollmentServices> services = std::make_shared<Wexlo::DeviceEnrollmentServices>();
    std::shared_ptr<DeviceEnrollmentPairMacDeviceStep> step;
    std::shared_ptr<DeviceEnrollmentFlow> flow;
};

// One row of the bar table: the events that bring the controller into a state, and what the bar
// must then show. An empty `primary` means that there is no default button.
struct BarRow {
    const char* name;
    std::function<void(ControllerFixture&)> events;
    std::optional<std::string> primary;
    bool backdrop;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const BarRow& row, std::ostream* out) { *out << row.name; }

class MacStepBar : public MacStepFixture, public ::testing::WithParamInterface<BarRow> {};

// Each row starts from a new fixture. Across the rows the button depends on the candidate as well
// as on the phase: a rejection offers "Pair" while alpha is known and nothing once alpha is lost.
// The backdrop goes away in the Paired row alone.
TEST_P(MacStepBar, DefaultButtonAndBackdropFollowTheController) {
    GetParam().events(*this);
    const auto shown = bar();
    EXPECT_EQ(shown.primary, GetParam().primary);
    EXPECT_EQ(shown.secondary, std::nullopt); // no settings page starts avahi-daemon
    EXPECT_EQ(shown.backdrop, GetParam().backdrop);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(DeviceEnrollmentPairMacDeviceStep, MacStepBar, ::testing::Values(
    BarRow{"Creation", [](auto&) {}, std::nullopt, true},
    BarRow{"DiscoveryWithoutCandidate", [](auto& f) { f.activate(); }, std::nullopt, true},
    BarRow{"DiscoveryWithCandidate", [](auto& f) { f.activate(); f.found(alpha); }, "Pair", true},
    BarRow{"Pairing", [](auto& f) { f.activate(); f.found(alpha); f.pair(); }, std::nullopt, true},
    BarRow{"IncomingRequest", [](auto& f) { f.activate(); f.invitation("INV-9", beta); }, std::nullopt, true},
    BarRow{"RejectedWithCandidate", [](auto& f) { f.activate(); f.found(alpha); f.pair(); f.remoteRejection("INV-1", alpha); }, "Pair", true},
    BarRow{"RejectedAfterCandidateLost", [](auto& f) { f.activate(); f.found(alpha); f.pair(); f.remoteRejection("INV-1", alpha); f.lost("MAC-A"); }, std::nullopt, true},
    BarRow{"FailedWithCandidate", [](auto& f) { f.activate(); f.found(alpha); f.manager.invitationError = "no route"; f.pair(); }, "Try Again", true},
    BarRow{"LocalNetworkUnavailable", [](auto& f) { f.activate(); f.transportFailure(Failure::localNetworkUnavailable()); }, "Try Again", true},
    BarRow{"Paired", [](auto& f) { f.activate(); f.found(alpha); f.pair(); f.remoteAcceptance("INV-1", alpha); }, "Finish", false}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

class MacStepTest : public MacStepFixture {};

TEST_F(MacStepTest, TitlesAndFlagsAtCreation) {
    onMain([&] {
        EXPECT_EQ(step->id(), DeviceEnrollmentFlow::pairMacDeviceStepID());
        EXPECT_EQ(step->title(), "Pair Another Computer Running Wexlo");
        EXPECT_EQ(step->subtitle(), "Open this same screen on the other computer");
        // One check for four flags: if one of them is true at creation, the whole expression is
        // true and the test fails.
        EXPECT_FALSE(step->canPair() || step->isInFailureState() || step->canOpenLocalNetworkSettings() || step->finished());
        EXPECT_FALSE(step->wantsDefaultPadding());
    });
}

TEST_F(MacStepTest, PairStaysOnTheStepAndTheButtonGoesOnceTheInvitationIsOut) {
    showIn(onMain([&] { return DeviceEnrollmentFlow::make(services, main); }));
    activate();
    found(alpha);
    // The step's titles follow the controller through a rerun on the main queue, so the queue is
    // drained before the title is read.
    main.sync([] {});
    EXPECT_EQ(onMain([&] { return step->defaultButtonTitle(); }), "Pair");
    pressDefault();
    onMain([&] {
        EXPECT_EQ(flow->step(), step);
        EXPECT_FALSE(flow->actionError());
        EXPECT_EQ(describe(controller->phase()), "pairing MAC-A");
        // A running exchange has no default action, so the button disappears although alpha is
        // still the candidate.
        EXPECT_EQ(step->defaultButtonTitle(), std::nullopt);
        EXPECT_FALSE(flow->shouldThrowConfetti());
    });
}

TEST_F(MacStepTest, TryAgainAfterATransportFailureLooksForMacsAgain) {
    showIn(onMain([&] { return DeviceEnrollmentFlow::make(services, main); }));
    activate();
    transportFailure(Failure::discoveryFailed("gone"));
    main.sync([] {});
    EXPECT_EQ(onMain([&] { return step->defaultButtonTitle(); }), "Try Again");
    pressDefault();
    onMain([&] {
        EXPECT_EQ(flow->step(), step);
        // The failure also dropped the candidates, so trying again leads to a search without a
        // button and not straight to pairing.
        EXPECT_EQ(describe(controller->phase()), "discovery");
        EXPECT_TRUE(controller->isActive());
        EXPECT_EQ(step->defaultButtonTitle(), std::nullopt);
    });
    // The first activation comes from activate(), the second from "Try Again", which has to start
    // the manager anew because the failure left the controller inactive.
    EXPECT_EQ(manager.activations, 2);
}

TEST_F(MacStepTest, PairedThrowsConfettiAndFinishEndsTheFlow) {
    showIn(onMain([&] { return DeviceEnrollmentFlow::make(services, main); }));
    pairWithAlpha();
    onMain([&] {
        EXPECT_TRUE(step->finished());
        EXPECT_TRUE(flow->shouldThrowConfetti());
        EXPECT_EQ(step->defaultButtonTitle(), "Finish");
    });
    // The same default action that stays on the step for "Pair" and "Try Again" ends the flow once
    // the step has finished.
    pressDefault();
    EXPECT_TRUE(onMain([&] { return flow->isFinished(); }));
}

// A flow of another class: the step works but leaves its confetti alone.
class OtherEnrollmentFlow : public DeviceEnrollmentFlow {
public:
    using DeviceEnrollmentFlow::DeviceEnrollmentFlow;
};

TEST_F(MacStepTest, OtherFlowsKeepTheirConfettiFlag) {
    showIn(onMain([&] { return std::make_shared<OtherEnrollmentFlow>(std::vector<WexUI::OnboardingStepPtr>{}, nullptr, services, main); }));
    pairWithAlpha();
    onMain([&] {
        // Finishing and the "Finish" button do not depend on the flow's class; the confetti flag
        // does.
        EXPECT_TRUE(step->finished());
        EXPECT_EQ(step->defaultButtonTitle(), "Finish");
        EXPECT_FALSE(flow->shouldThrowConfetti());
    });
}

TEST_F(MacStepTest, ActionWithoutAFlowPairsAndThrowsCancellation) {
    activate();
    found(alpha);
    // With no flow in the context the action still invites alpha before it throws, which the next
    // line checks through the manager's list.
    EXPECT_THROW(step->performAction({}), WexFoundation::CancellationError);
    EXPECT_EQ(manager.invited, std::vector<Peer>{alpha});
    EXPECT_NO_THROW(step->performSecondaryAction({}));
}

TEST_F(MacStepTest, ReleasingTheStepStopsAnActiveManagerOnTheMainQueue) {
    activate();
    // Drops the test's own reference, so that the step holds the last one and releasing the step
    // ends the controller too.
    controller.reset();
    // The step is moved into the thread and released there, away from the main queue. The lambda
    // is mutable because reset() changes the captured pointer.
    std::thread([owned = std::move(step)]() mutable { owned.reset(); }).join();
    // The teardown is posted to the main queue by the worker's release, so it is waited for before
    // the manager's records are read.
    main.sync([] {});
    EXPECT_TRUE(manager.destroyedOnMain);
    EXPECT_EQ(manager.invalidations, std::vector<std::optional<std::string>>{std::nullopt});
}

} // namespace

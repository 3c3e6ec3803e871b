/*
 * Checks when onboarding is due, which steps a flow offers, what finishing records, how deep links
 * are announced and what the step signal carries. The flow tests share a fixture whose completed
 * and goodbye flags are set by the tests and written by the flow, so the outcome of one call can
 * be fed back into isOnboardingRequired(). Calls that change a flow run through onMain().
 */
#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"
#include "Wexlo/Onboarding/OnboardingTelemetryStepSignal.hpp"
#include "Wexlo/Onboarding/tests/OnboardingFlowFixture.hpp"

#include "platform/defaults/Defaults.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

using Wexlo::AppOnboardingFlow;
using Wexlo::AppOnboardingLaunchReason;
using Wexlo::OnboardingLink;
using OnboardingTesting::OnboardingFlowTest;
using OnboardingTesting::onMain;

namespace {

// The table holds all eight combinations of the three inputs. They amount to force || goodbye ||
// !completed, so the one row that needs no onboarding is {false, false, true}.
TEST(AppOnboardingFlow, RequirementRuleTable) {
    struct Case {
        bool force, goodbye, completed, required;
    };
    const Case cases[] = {
        {false, false, false, true},  // both preferences at their defaults
        {false, false, true, false},  // onboarding finished
        {false, true, true, true},    // a returning user sees it again
        {false, true, false, true},
        {true, false, true, true},    // forced whatever the preferences say
        {true, true, true, true},
        {true, false, false, true},
        {true, true, false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AppOnboardingFlow::isOnboardingRequired(c.force, c.goodbye, c.completed), c.required)
            << c.force << c.goodbye << c.completed;
    }
}

// The switch is read at the first evaluation only; the preferences at every one.
TEST(AppOnboardingFlow, TheForceSwitchIsReadOncePerProcess) {
    WexTesting::TemporaryFolder folder;
    const auto defaults = platform::defaults::Defaults::open("settings", folder.path());
    // The preference lambdas below capture these by reference, so a later assignment is seen at
    // the next evaluation.
    bool completed = true, goodbye = false;
    const Wexlo::HelperPreferences prefs{.isHelperAppEnabled = [] { return true; },
                                         .setHelperAppEnabled = [](bool) {},
                                         .hasSaidGoodbye = [&] { return goodbye; },
                                         .hasCompletedOrvaneOnboarding = [&] { return completed; }};
    // Must run before the switch is set: this evaluation fixes the switch as off for the process.
    // With completed true and goodbye false the answer is then false.
    EXPECT_FALSE(AppOnboardingFlow::isOnboardingRequired(*defaults, prefs));
    defaults->setValue(true, "WMForceOnboarding");
    EXPECT_FALSE(AppOnboardingFlow::isOnboardingRequired(*defaults, prefs)) << "switched on after the first evaluation";
    // Only the preference changes here, so the true result below shows that it is read again while
    // the switch is not.
    goodbye = true;
    EXPECT_TRUE(AppOnboardingFlow::isOnboardingRequired(*defaults, prefs));
}

// The order matters: RawValuesAreExact pairs these with its raw strings by index.
const AppOnboardingLaunchReason kReasons[] = {AppOnboardingLaunchReason::firstLaunch, AppOnboardingLaunchReason::hasSaidGoodbye,
                                              AppOnboardingLaunchReason::forced, AppOnboardingLaunchReason::betaTest};

// Reduces steps to their ids, so a whole list can be compared in one expectation, order included.
std::vector<std::string> ids(const std::vector<WexUI::OnboardingStepPtr>& steps) {
    std::vector<std::string> result;
    for (const auto& step : steps) result.push_back(step->id());
    return result;
}

TEST(AppOnboardingLaunchReason, RawValuesAreExact) {
    const char* const raws[] = {"firstLaunch", "hasSaidGoodbye", "forced", "betaTest"};
    for (std::size_t i = 0; i < std::size(kReasons); ++i) {
        EXPECT_EQ(Wexlo::rawValue(kReasons[i]), raws[i]);
        EXPECT_EQ(Wexlo::launchReasonFromRawValue(raws[i]), kReasons[i]);
    }
    // Parsing is exact: a change of case, an empty string or a leading space gives nullopt instead
    // of a near match.
    for (const char* other : {"FirstLaunch", "firstlaunch", "BETATEST", "Forced", "", " forced"}) {
        EXPECT_EQ(Wexlo::launchReasonFromRawValue(other), std::nullopt) << other;
    }
}

TEST_F(OnboardingFlowTest, TheSameFourStepsForEveryReasonTheIntroCurrent) {
    for (const auto reason : kReasons) {
        const auto flow = makeFlow(reason);
        EXPECT_EQ(ids(onMain([&] { return flow->steps(); })), (std::vector<std::string>{"AppOnboardingIntroStep", "AppOnboardingPermissionsStep",
                                                                 "AppOnboardingInstallStep", "AppOnboardingAnalyticsStep"}))
            << Wexlo::rawValue(reason);
        // The fixture's own intro step, compared by pointer, must be the one the flow starts on.
        EXPECT_EQ(onMain([&] { return flow->step(); }), intro);
        EXPECT_EQ(flow->currentLaunchReason(), reason);
        // The accessors made the listed steps and hand out the same ones.
        EXPECT_EQ(flow->steps()[1], flow->permissionsStep());
        // Pointer equality matters here, as a second step object with the same id would pass the
        // id check above.
        EXPECT_EQ(flow->steps()[2], flow->installStep());
        EXPECT_EQ(flow->steps()[3], flow->analyticsStep());
        EXPECT_TRUE(flow->disablesCloseWindowKeyboardShortcut());
    }
}

// The intro step is handed in by the fixture, so both flows hold the same object. The permissions
// and analytics steps must differ, or one flow's state would show up in the other.
TEST_F(OnboardingFlowTest, TwoFlowsShareOneIntroStepAndNothingElse) {
    const auto first = makeFlow();
    const auto second = makeFlow(AppOnboardingLaunchReason::betaTest);
    EXPECT_EQ(first->introStep(), second->introStep());
    EXPECT_EQ(first->introStep(), intro);
    EXPECT_NE(first->permissionsStep(), second->permissionsStep());
    EXPECT_NE(first->analyticsStep(), second->analyticsStep());
}

TEST_F(OnboardingFlowTest, FinishRecordsCompletionThenCallsTheHandler) {
    for (const bool withHandler : {true, false}) {
        SCOPED_TRACE(withHandler ? "with a handler" : "without a handler");
        // Both flags start opposite to what finish() must leave, so each expectation below can
        // fail if its write is dropped. They are reset on each round because the first round has
        // already changed them.
        completed = false;
        goodbye = true;
        ASSERT_TRUE(AppOnboardingFlow::isOnboardingRequired(false, goodbye, completed));
        int calls = 0;
        // Declared before the handler, which captures it by reference and reads it only when
        // called, after makeFlow() has assigned it.
        std::shared_ptr<AppOnboardingFlow> flow;
        std::function<void()> handler;
        if (withHandler) {
            handler = [&] {
                ++calls;
                // The flags are written and the machine has ended before the handler runs.
                EXPECT_TRUE(completed);
                EXPECT_FALSE(goodbye);
                EXPECT_TRUE(flow->isFinished());
            };
        }
        flow = makeFlow(AppOnboardingLaunchReason::hasSaidGoodbye, handler);
        // The second finish() must change nothing: with a handler the count stays at 1 instead of
        // reaching 2.
        onMain([&] {
            flow->finish();
            flow->finish();
        });
        EXPECT_TRUE(completed);
        EXPECT_FALSE(goodbye);
        EXPECT_TRUE(flow->isFinished());
        EXPECT_EQ(calls, withHandler ? 1 : 0);
        // Feeds the recorded flags back into the rule: completed true and goodbye false mean
        // onboarding is no longer due.
        EXPECT_FALSE(AppOnboardingFlow::isOnboardingRequired(false, goodbye, completed));
    }
}

// A flow that is dropped without finishing leaves the flags: onboarding is due again.
TEST_F(OnboardingFlowTest, LeavingWithoutFinishingKeepsOnboardingDue) {
    // Resets the returned pointer at once, without any call to finish().
    makeFlow().reset();
    EXPECT_FALSE(completed);
    EXPECT_TRUE(AppOnboardingFlow::isOnboardingRequired(false, goodbye, completed));
}

TEST_F(OnboardingFlowTest, AnEqualLinkNotifiesNobody) {
    const auto flow = makeFlow();
    std::vector<std::optional<OnboardingLink>> heard;
    const auto token = flow->deepLinkChanges().sink([&](const std::optional<OnboardingLink>& link) { heard.push_back(link); });
    const auto eula = OnboardingLink::documentation(Wexlo::DocumentationItemID::EULA);
    onMain([&] {
        flow->setDeepLink(std::nullopt);
        flow->setDeepLink(OnboardingLink::support());
        flow->setDeepLink(OnboardingLink::support());
        flow->setDeepLink(eula);
        flow->setDeepLink(eula);
    });
    // Five sets give only two entries after the leading nullopt: setting nullopt on a flow without
    // a link adds nothing, and neither does the repeat of each link.
    EXPECT_EQ(heard, (std::vector<std::optional<OnboardingLink>>{std::nullopt, OnboardingLink::support(), eula}));
    EXPECT_EQ(flow->deepLink(), eula) << "never cleared";
}

TEST(OnboardingTelemetryStepSignal, CarriesTheStepAndTheReasonOfClassD) {
    const Wexlo::OnboardingTelemetryStepSignal signal("Intro", AppOnboardingLaunchReason::firstLaunch);
    EXPECT_EQ(signal.name(), "Onboarding Step");
    EXPECT_EQ(signal.minimumPrivacyClass(), WexFoundation::TelemetryPrivacyClass::classD);
    // Collected into a sorted map, so the comparison below does not depend on the order of
    // insertion.
    std::map<std::string, std::string> values;
    for (const auto& [key, value] : signal.values()) {
        EXPECT_EQ(value->privacyClass(), WexFoundation::TelemetryPrivacyClass::classD) << key;
        // The key a value is stored under must be the one it reports itself.
        EXPECT_EQ(value->key(), key);
        values[key] = value->value();
    }
    EXPECT_EQ(values, (std::map<std::string, std::string>{{"step", "Intro"}, {"launchReason", "firstLaunch"}}));
}

} // namespace

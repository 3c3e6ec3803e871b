// The permissions step: when it shows, and its default button insisting on
// Bluetooth (with the warning through the alert presenter), over scripted
// permissions.

#include "Wexlo/Onboarding/tests/OnboardingFlowFixture.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Permissions/MusicLibraryPermission.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"

#include "now-playing/launcher/MusicLibrary.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <future>

namespace {

using namespace OnboardingTesting;
using Wexlo::AppOnboardingPermissionsStep;

// Puts the permissions step's waiting calls on worker threads, so the test thread can keep the
// main loop turning and answer the alert or request a stop meanwhile. The behaviour tests set the
// fixture's scripted statuses first, then build a step with makePermissionsStep() and start it,
// and collect the outcome last. onWorker() and settle() belong together: one turns the ending of
// performAction() into a string, the other waits for that string with the loop running. The last
// test only reads fixed values and needs no worker.
class PermissionsStepTest : public OnboardingFlowTest {
protected:
    // Runs `work` on a worker while the Qt loop turns: "returned", "cancelled" or the error.
    template <class F>
    std::future<std::string> onWorker(F work) {
        // The async policy forces a real thread. A deferred launch would never report ready to the
        // polling in settle(), and would run the work only inside get(), on the test thread.
        return std::async(std::launch::async, [work = std::move(work)] {
            try {
                work();
                return std::string("returned");
            } catch (const WexFoundation::CancellationError&) {
                return std::string("cancelled");
            } catch (const std::exception& error) {
                // An unexpected error becomes its own text, so the comparison with the expected
                // outcome fails and shows the reason.
                return std::string(error.what());
            }
        });
    }

    static std::string settle(std::future<std::string>& outcome) {
        // A zero timeout only polls, which lets waitFor() turn the loop between checks. Calling
        // get() straight away would block the thread that has to answer the worker's alert.
        EXPECT_TRUE(WexTesting::waitFor([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        // get() takes the value out of the future, so settle() works once per outcome.
        return outcome.get();
    }
};

// Takes the default button through the Bluetooth statuses. A grant, old or fresh, returns without
// an alert; the other rows open one warning, where button 0 (Continue) lets the action return and
// button 1 (Cancel) ends it with CancellationError. In "undetermined, then declined, Cancel", one
// request is answered with denied, one alert opens, answer 1 is given and the result is
// "cancelled".
TEST_F(PermissionsStepTest, TheDefaultButtonInsistsOnBluetoothOnly) {
    const struct {
        const char* name;
        PermissionStatus status;
        // What the system prompt answers (undetermined only).
        PermissionStatus requestAnswer;
        // The warning's answer: none when no warning may show.
        std::optional<std::size_t> warningAnswer;
        const char* outcome;
        // Bluetooth prompts expected: 1 from undetermined, 0 from a status that is already decided
        // or failing.
        int requests;
    } cases[] = {
        {"authorized", PermissionStatus::authorized(), {}, std::nullopt, "returned", 0},
        {"undetermined, then granted", PermissionStatus::undetermined(), PermissionStatus::authorized(), std::nullopt, "returned", 1},
        {"undetermined, then declined, Continue", PermissionStatus::undetermined(), PermissionStatus::denied(), 0, "returned", 1},
        {"undetermined, then declined, Cancel", PermissionStatus::undetermined(), PermissionStatus::denied(), 1, "cancelled", 1},
        {"denied, Continue", PermissionStatus::denied(), {}, 0, "returned", 0},
        {"denied, Cancel", PermissionStatus::denied(), {}, 1, "cancelled", 0},
        {"restricted, Cancel", PermissionStatus::restricted(), {}, 1, "cancelled", 0},
        {"failing, Continue", PermissionStatus::failure(Wexlo::PermissionError::make("D", 1, "No radio.")), {}, 0, "returned", 0},
    };
    // The optional rows never block the step.
    notifications->setStatus(PermissionStatus::denied());
    // Left undecided on purpose: if the button prompted for optional permissions too, the
    // zero-requests check below would catch it.
    music->setStatus(PermissionStatus::undetermined());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        bluetooth->setStatus(c.status);
        bluetooth->setRequestAnswer(c.requestAnswer);
        // The permission object is shared by the rows, so its count must start again or it would
        // include earlier prompts.
        bluetooth->requests = 0;
        // The presented list keeps growing across rows, so a row is judged by the difference.
        const auto alertsBefore = alerts->presented().size();
        const auto step = makePermissionsStep();
        // The empty stop token can never be triggered, so in this test a cancel can only come from
        // the alert.
        auto outcome = onWorker([step] { step->performAction({}); });
        if (c.warningAnswer) {
            // The worker opens the alert in its own time; answering before it is open would leave
            // nothing to answer.
            ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->openCount() == 1; }));
            alerts->answer(*c.warningAnswer);
        }
        EXPECT_EQ(settle(outcome), c.outcome);
        EXPECT_EQ(alerts->presented().size() - alertsBefore, c.warningAnswer ? 1u : 0u);
        EXPECT_EQ(bluetooth->requests, c.requests);
        EXPECT_EQ(music->requests + notifications->requests, 0);
    }
    // Guards front(), which is undefined on an empty list. The warning read here is from the first
    // row that shows one, "undetermined, then declined, Continue".
    ASSERT_FALSE(alerts->presented().empty());
    const auto warning = alerts->presented().front();
    EXPECT_EQ(warning.messageText, "Continue without Bluetooth permission?");
    EXPECT_EQ(warning.informativeText, "Most of the features in Wexlo will not work without permission to access Bluetooth.");
    EXPECT_EQ(warning.buttons, (std::vector<std::string>{"Continue", "Cancel"}));
    EXPECT_EQ(warning.destructiveButton, 0u) << "the first button, Continue, is the destructive one";
    EXPECT_EQ(warning.style, platform::ui::Alert::Style::critical);
}

// Undecided optional permissions bring the step back on a first onboarding
// only; a required permission that is not granted, on every one.
TEST_F(PermissionsStepTest, ShowsForUndecidedOptionalsOnAFirstOnboardingOnly) {
    const struct {
        const char* name;
        bool completedBefore;
        PermissionStatus bluetooth;
        PermissionStatus music;
        // Undetermined music gives true with completedBefore false, but false with it true. Denied
        // music counts as decided, so the last row is not shown even on a first onboarding.
        bool shown;
    } cases[] = {
        {"first, music undecided", false, PermissionStatus::authorized(), PermissionStatus::undetermined(), true},
        {"repeated, music undecided", true, PermissionStatus::authorized(), PermissionStatus::undetermined(), false},
        {"repeated, Bluetooth denied", true, PermissionStatus::denied(), PermissionStatus::authorized(), true},
        {"first, all decided", false, PermissionStatus::authorized(), PermissionStatus::denied(), false},
    };
    for (const auto& c : cases) {
        completed = c.completedBefore;
        bluetooth->setStatus(c.bluetooth);
        music->setStatus(c.music);
        const auto step = makePermissionsStep();
        // onWorker() reports strings, while this call yields a bool, so the worker is started
        // directly and polled the same way.
        auto outcome = std::async(std::launch::async, [step] { return step->needsToRun({}); });
        ASSERT_TRUE(WexTesting::waitFor([&] { return outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        EXPECT_EQ(outcome.get(), c.shown) << c.name;
    }
}

// Denied Bluetooth brings up the warning and nobody answers it, so only the stop can end the
// action. The stop is requested after the alert is open, to hit the wait itself and not an earlier
// point.
TEST_F(PermissionsStepTest, AStopEndsTheWaitForTheWarning) {
    bluetooth->setStatus(PermissionStatus::denied());
    const auto step = makePermissionsStep();
    std::stop_source stop;
    // The token shares its state with the stop source, so a request on the test thread reaches the
    // worker.
    auto outcome = onWorker([step, token = stop.get_token()] { step->performAction(token); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->openCount() == 1; }));
    stop.request_stop();
    EXPECT_EQ(settle(outcome), "cancelled");
    alerts->answer(0);
    // The main queue runs in order: once this has run, so has the late answer, harmlessly.
    bool drained = false;
    platform::dispatch::postToMain([&] { drained = true; });
    EXPECT_TRUE(WexTesting::waitFor([&] { return drained; }));
}

TEST_F(PermissionsStepTest, TheApplicationsListAndTheStepsFixedValues) {
    // Only ids and requirements are read from this list, so null is enough for the first two
    // arguments.
    const auto permissions = AppOnboardingPermissionsStep::onboardingPermissions(
        nullptr, nullptr, std::make_shared<WexNowPlaying::UnavailableMusicLibrary>());
    std::vector<std::string> ids;
    for (const auto& permission : permissions) ids.push_back(permission->id());
    // Vector equality checks the order as well as the contents; the index checks below rely on
    // Bluetooth being first.
    EXPECT_EQ(ids, (std::vector<std::string>{"BluetoothPermission", "NotificationPermission", "MusicLibraryPermission",
                                             "LocalNetworkPermission"}));
    EXPECT_TRUE(permissions[0]->requirement().isRequired());
    for (std::size_t i = 1; i < permissions.size(); ++i) {
        EXPECT_EQ(permissions[i]->requirement(), PermissionRequirement::optional(std::nullopt)) << ids[i];
    }

    const auto step = makePermissionsStep();
    EXPECT_EQ(step->telemetryName(), "Permissions");
    EXPECT_EQ(step->title(), "Welcome to Wexlo");
    EXPECT_EQ(step->subtitle(), "Wexlo needs some permissions");
    EXPECT_EQ(step->minimumContentHeight(), 600.0);
    EXPECT_TRUE(step->wantsScrollableContent());
    EXPECT_EQ(step->defaultButtonTitle(), "Continue") << "the step machine's own title";
    EXPECT_EQ(step->controller()->managedPermissions().size(), 4u);
}

} // namespace

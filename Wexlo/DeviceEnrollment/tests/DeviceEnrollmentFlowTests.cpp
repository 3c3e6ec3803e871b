/*
 * Tests the enrollment flow from the chooser to the pairing steps: which step follows which, how
 * "Back" and "Finish" behave, and when observers are told of a change. Most tests make a flow
 * through the fixture, select a type on the chooser, advance with next() or jump with go(), and
 * then read the current step. Flow state is read and changed inside onMain(), while actions that
 * end through a completion go through await() before their result is checked. The services and
 * alerts come from the fixture, and some tests replace parts of them.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIgnoredDevicesStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIntroStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairAccessoryDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/tests/EnrollmentFlowFixture.hpp"

#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include "testing/DBusMock.hpp"
#include "testing/TemporaryFolder.hpp"

#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace {

using EnrollmentTesting::EnrollmentFlowTest;
using Wexlo::DeviceEnrollmentFlow;
using Wexlo::DeviceEnrollmentIgnoredDevicesStep;
using Wexlo::DeviceEnrollmentIntroStep;
using Wexlo::DeviceEnrollmentType;
using WexFoundation::DeviceKind;
using WexUI::OnboardingStepPtr;

// Relies on the chooser being the flow's first step. If a step of another class stood there, the
// cast would give null.
std::shared_ptr<DeviceEnrollmentIntroStep> chooserOf(const std::shared_ptr<DeviceEnrollmentFlow>& flow) {
    return std::dynamic_pointer_cast<DeviceEnrollmentIntroStep>(flow->steps().front());
}

// A type for the host kind, which the chooser's own list does not offer. It is built by hand so
// that tests can still send this kind through the flow.
DeviceEnrollmentType hostType() {
    return {DeviceKind::host, DeviceKind::host, Wexlo::systemImage(DeviceKind::host), "Host", "Pair Host"};
}

TEST(DeviceEnrollmentType, FourKindsInChooserOrderNoneAddsAHost) {
    const auto& all = DeviceEnrollmentType::all();
    ASSERT_EQ(all.size(), 4u);
    // Both arrays are indexed together with the list, so a changed order fails here as well as a
    // changed title. The pairing title is expected to be "Pair " followed by the list title, for
    // example "Pair Another Computer Running Wexlo".
    const DeviceKind kinds[] = {DeviceKind::headset, DeviceKind::mobile, DeviceKind::mac, DeviceKind::accessory};
    const char* titles[] = {"ZorPods or Beats Device", "iPhone, iPad, or Dovez Watch", "Another Computer Running Wexlo",
                            "Mouse, Keyboard, or Other Peripheral"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, kinds[i]);
        EXPECT_EQ(all[i].kind, kinds[i]);
        EXPECT_EQ(all[i].listItemTitle, titles[i]);
        EXPECT_EQ(all[i].pairingStepTitle, std::string("Pair ") + titles[i]);
        EXPECT_FALSE(all[i].systemImage.empty());
    }
    // Compares addresses and not values: mobile() has to return a reference to one lasting object,
    // and equal copies would fail.
    EXPECT_EQ(&DeviceEnrollmentType::mobile(), &DeviceEnrollmentType::mobile()) << "built once";
}

TEST_F(EnrollmentFlowTest, MadeWithTheChooserAloneAndNoSelection) {
    const auto flow = makeFlow();
    // An ASSERT that fails inside the lambda leaves only the lambda. Code placed after onMain()
    // would still run, so checks that depend on an ASSERT belong inside the same lambda.
    onMain([&] {
        ASSERT_EQ(flow->steps().size(), 1u);
        EXPECT_EQ(flow->step(), flow->steps().front());
        ASSERT_TRUE(chooserOf(flow));
        EXPECT_EQ(chooserOf(flow)->selectedType(), std::nullopt);
        EXPECT_EQ(chooserOf(flow)->defaultButtonTitle(), std::nullopt);
        EXPECT_EQ(chooserOf(flow)->title(), "Add & Troubleshoot Devices");
        EXPECT_EQ(chooserOf(flow)->subtitle(), "What type of device would you like \nto add or troubleshoot?");
        EXPECT_FALSE(flow->shouldThrowConfetti());
        EXPECT_EQ(flow->logger().category(), "DeviceEnrollment");
    });
}

// Without removed devices the removed-devices step does not run: the chooser
// leads straight to the kind's pairing step.
TEST_F(EnrollmentFlowTest, ChooserLeadsToThePairingStepOfTheKind) {
    // Host and Mac share one pairing step, while the other three kinds have their own. The host
    // row covers a type that a user cannot pick from the list.
    const std::pair<DeviceEnrollmentType, std::string> cases[] = {
        {DeviceEnrollmentType::firstPartyHeadset(), Wexlo::DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::stepID()},
        {DeviceEnrollmentType::mobile(), DeviceEnrollmentFlow::pairMobileDeviceStepID()},
        {DeviceEnrollmentType::accessory(), Wexlo::DeviceEnrollmentPairAccessoryDeviceStep::stepID()},
        {DeviceEnrollmentType::mac(), DeviceEnrollmentFlow::pairMacDeviceStepID()},
        {hostType(), DeviceEnrollmentFlow::pairMacDeviceStepID()},
    };
    for (const auto& c : cases) {
        const auto& type = c.first;
        const auto& expected = c.second;
        // A new flow for each row, so neither the selection nor the current step of the previous
        // row carries over.
        const auto flow = makeFlow();
        onMain([&] { chooserOf(flow)->setSelectedType(type); });
        // next() reports through its completion, so the current step is read only after await()
        // has returned.
        await([&](auto done) { flow->next(done); });
        onMain([&] {
            ASSERT_TRUE(flow->step()) << type.listItemTitle;
            EXPECT_EQ(flow->step()->id(), expected) << type.listItemTitle;
            EXPECT_FALSE(flow->isFinished());
        });
    }
}

TEST_F(EnrollmentFlowTest, NextStepAfterTheRemovedDevicesStepByKind) {
    const auto flow = makeFlow();
    for (const auto& type : {DeviceEnrollmentType::firstPartyHeadset(), DeviceEnrollmentType::accessory(), hostType()}) {
        // The step is built by hand with an empty list and is never made current. nextStep() is
        // asked directly what follows it, which avoids storing removed devices for each kind.
        const auto removed = std::make_shared<DeviceEnrollmentIgnoredDevicesStep>(type, std::vector<WexFoundation::DeviceDescription>{}, services);
        const auto next = onMain([&] { return flow->nextStep(removed); });
        ASSERT_TRUE(next);
        // The pairing step just returned is passed back in. Null is how nextStep() says that
        // nothing follows.
        EXPECT_EQ(onMain([&] { return flow->nextStep(next); }), nullptr) << "the flow ends after the pairing step";
    }
    // Classes are compared exactly: a pairing step is no chooser.
    const auto standIn = services->makePairMobileDeviceStep();
    EXPECT_EQ(onMain([&] { return flow->nextStep(standIn); }), nullptr);
}

TEST_F(EnrollmentFlowTest, NoSelectionFinishesTheFlowAndLogsOnce) {
    // Created before the flow, so that it is already recording when next() runs.
    LogRecorder log("DeviceEnrollment");
    const auto flow = makeFlow();
    await([&](auto done) { flow->next(done); });
    EXPECT_TRUE(onMain([&] { return flow->isFinished(); }));
    const auto lines = log.lines();
    const std::string message = "] No enrollment type selected, finishing enrollment flow";
    // Only the end of a line is compared, because the logger puts its own prefix before the
    // message. The count must be exactly 1: neither a missing line nor a second one passes.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.ends_with(message); }), 1)
        << ::testing::PrintToString(lines);
}

TEST_F(EnrollmentFlowTest, StepsByIdentifier) {
    struct Case {
        std::string id;
        std::optional<DeviceEnrollmentType> selection;
        // Empty when the flow cannot build a step from this identifier; otherwise the identifier
        // that the built step must report.
        std::optional<std::string> made;
        // Only checked for rows that build the removed-devices step; the other rows leave it at
        // its default.
        DeviceKind removedKind = DeviceKind::headset;
    };
    // The first two rows show where the removed-devices step gets its kind: from the chooser's
    // selection if there is one, otherwise headset. The last three rows build nothing.
    // "MobileDevicePairingStep" is among them although the class exists, since its constructor
    // needs a session and an identifier cannot supply one.
    const Case cases[] = {
        {DeviceEnrollmentIgnoredDevicesStep::stepID(), std::nullopt, DeviceEnrollmentIgnoredDevicesStep::stepID(), DeviceKind::headset},
        {DeviceEnrollmentIgnoredDevicesStep::stepID(), DeviceEnrollmentType::mac(), DeviceEnrollmentIgnoredDevicesStep::stepID(), DeviceKind::mac},
        {Wexlo::DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::stepID(), std::nullopt, Wexlo::DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::stepID()},
        {DeviceEnrollmentFlow::pairMobileDeviceStepID(), std::nullopt, DeviceEnrollmentFlow::pairMobileDeviceStepID()},
        {Wexlo::DeviceEnrollmentPairAccessoryDeviceStep::stepID(), std::nullopt, Wexlo::DeviceEnrollmentPairAccessoryDeviceStep::stepID()},
        {DeviceEnrollmentFlow::pairMacDeviceStepID(), std::nullopt, DeviceEnrollmentFlow::pairMacDeviceStepID()},
        {DeviceEnrollmentIntroStep::stepID(), std::nullopt, std::nullopt},
        {"MobileDevicePairingStep", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto flow = makeFlow();
        onMain([&] {
            chooserOf(flow)->setSelectedType(c.selection);
            const auto first = flow->instantiateStep(c.id);
            // Asked twice with the same identifier, to tell a newly built step from a stored one.
            const auto second = flow->instantiateStep(c.id);
            ASSERT_EQ(first != nullptr, c.made.has_value()) << c.id;
            if (!first) {
                EXPECT_FALSE(flow->go(c.id));
                // Leaves the lambda only; the loop goes on with the next row.
                return;
            }
            EXPECT_EQ(first->id(), *c.made);
            EXPECT_NE(first, second) << "always a new step";
            if (const auto removed = std::dynamic_pointer_cast<DeviceEnrollmentIgnoredDevicesStep>(first)) {
                EXPECT_EQ(removed->enrollmentType().kind, c.removedKind);
            }
            // go() builds a step of its own, so only the identifier is compared and not the
            // pointer to `first`.
            EXPECT_TRUE(flow->go(c.id));
            EXPECT_EQ(flow->step()->id(), *c.made);
        });
    }
}

TEST_F(EnrollmentFlowTest, BackReturnsToTheChooserWithItsSelection) {
    const auto flow = makeFlow();
    onMain([&] { chooserOf(flow)->setSelectedType(DeviceEnrollmentType::accessory()); });
    await([&](auto done) { flow->next(done); });
    ASSERT_EQ(onMain([&] { return flow->step()->id(); }), Wexlo::DeviceEnrollmentPairAccessoryDeviceStep::stepID());
    EXPECT_EQ(onMain([&] { return flow->step()->tertiaryButtonTitle(); }), "Back");
    await([&](auto done) { flow->performTertiaryAction(done); });
    onMain([&] {
        // Compares pointers: "Back" returns to the very chooser the flow began with. A new chooser
        // would have lost the selection that is checked next.
        EXPECT_EQ(flow->step(), flow->steps().front());
        EXPECT_EQ(chooserOf(flow)->selectedType(), DeviceEnrollmentType::accessory());
        EXPECT_FALSE(flow->actionError());
    });
    // Picking the same kind again moves on at once.
    onMain([&] { chooserOf(flow)->chooseType(DeviceEnrollmentType::accessory()); });
    // chooseType() offers no completion to wait for, so the current step is polled on the main
    // queue.
    EXPECT_TRUE(WexTesting::waitUntil([&] {
        return onMain([&] { return flow->step()->id() == Wexlo::DeviceEnrollmentPairAccessoryDeviceStep::stepID(); });
    }));
}

// Under another flow, or none, "Back" does nothing and the step stays.
TEST_F(EnrollmentFlowTest, BackWithoutAnEnrollmentFlowDoesNothing) {
    const auto loose = std::make_shared<Wexlo::DeviceEnrollmentPairAccessoryDeviceStep>(services);
    // The completion is an empty function here, so the action must cope with having nothing to
    // call.
    EXPECT_NO_THROW(loose->performTertiaryAction({}));
    // With no enrollment flow to supply its chooser, the step still names a back destination: a
    // chooser without a selection.
    EXPECT_EQ(std::dynamic_pointer_cast<DeviceEnrollmentIntroStep>(loose->backDestinationStep())->selectedType(), std::nullopt);

    const auto step = std::make_shared<Wexlo::DeviceEnrollmentPairAccessoryDeviceStep>(services);
    // A plain OnboardingFlow with this step as its only and current one. The step has a flow, but
    // not of the enrollment kind, which is a different case from having none.
    auto other = onMain([&] { return std::make_shared<WexUI::OnboardingFlow>(std::vector<OnboardingStepPtr>{step}, step, main); });
    await([&](auto done) { other->performTertiaryAction(done); });
    EXPECT_EQ(onMain([&] { return other->step(); }), step);
    // Released on the main queue, where it was also created.
    onMain([&] { other.reset(); });
}

TEST_F(EnrollmentFlowTest, FinishShowsOncePairedAndEndsTheFlow) {
    const auto flow = makeFlow();
    onMain([&] { flow->go(DeviceEnrollmentFlow::pairMobileDeviceStepID()); });
    // Cast to the shared pairing base and not to the mobile step, because setFinished() and the
    // "Finish" title are what this test needs.
    const auto step = onMain([&] { return std::dynamic_pointer_cast<Wexlo::DeviceEnrollmentPairingStep>(flow->step()); });
    ASSERT_TRUE(step);
    EXPECT_EQ(onMain([&] { return step->defaultButtonTitle(); }), std::nullopt) << "only Back before pairing";
    // Set by hand, so no pairing session is needed to reach the finished state.
    onMain([&] { step->setFinished(true); });
    EXPECT_EQ(onMain([&] { return step->defaultButtonTitle(); }), "Finish");
    await([&](auto done) { flow->performDefaultAction(done); });
    EXPECT_TRUE(onMain([&] { return flow->isFinished(); }));
}

// Observed values announce real changes only.
TEST_F(EnrollmentFlowTest, NotificationsOnRealChangesOnly) {
    const auto flow = makeFlow();
    const auto step = std::make_shared<Wexlo::DeviceEnrollmentPairAccessoryDeviceStep>(services);
    int selections = 0, finishes = 0, confetti = 0;
    auto chooser = chooserOf(flow);
    onMain([&] {
        // The tokens stay in scope until the lambda ends, so the three subscriptions cover all the
        // changes made below.
        const auto a = chooser->selectedTypeChanges().sink([&](const auto&) { ++selections; });
        const auto b = step->finishedChanges().sink([&](bool) { ++finishes; });
        const auto c = flow->shouldThrowConfettiChanges().sink([&](bool) { ++confetti; });
        // For the selection, subscribing counts 1, setting the empty value again adds nothing, the
        // first mobile() makes it 2, and the second adds nothing. The other two follow the same
        // pattern, starting from false.
        chooser->setSelectedType(std::nullopt);
        chooser->setSelectedType(DeviceEnrollmentType::mobile());
        chooser->setSelectedType(DeviceEnrollmentType::mobile());
        step->setFinished(false);
        step->setFinished(true);
        step->setFinished(true);
        flow->setShouldThrowConfetti(false);
        flow->setShouldThrowConfetti(true);
        flow->setShouldThrowConfetti(true);
    });
    // One delivery on subscription, one per real change.
    EXPECT_EQ(selections, 2);
    EXPECT_EQ(finishes, 2);
    EXPECT_EQ(confetti, 2);
}

// "Open Bluetooth Settings" ends the flow once a program opened the page; with
// none, the step stays behind the error alert.
TEST_F(EnrollmentFlowTest, OpenSystemSettingsFinishesOrStaysWithTheAlert) {
    // Used as the opener's whole search path, so programs installed on the machine cannot change
    // the outcome.
    WexTesting::TemporaryFolder programs;
    // The pass without a program has to come first: the script written by the second pass stays in
    // the folder.
    for (const bool installed : {false, true}) {
        if (installed) {
            std::ofstream(programs.path() / "blueman-manager") << "#!/bin/sh\necho run >> \"" << (programs.path() / "runs").string() << "\"\n";
            ::chmod((programs.path() / "blueman-manager").c_str(), 0755);
        }
        // Replaced before the flows of this pass are made, so their steps find the opener that
        // belongs to the pass.
        services->settingsOpener = std::make_shared<platform::workspace::SettingsOpener>(
            platform::workspace::SettingsOpener::Options{.searchPath = programs.path().string(), .currentDesktop = std::string("GNOME")});
        // The presenter's list grows over both passes, so only the difference from this point
        // counts.
        const auto before = alerts->presented().size();
        for (const auto& id : {Wexlo::DeviceEnrollmentPairAccessoryDeviceStep::stepID(),
                               Wexlo::DeviceEnrollmentPairDovezOrBeatsHeadsetDeviceStep::stepID()}) {
            const auto flow = makeFlow();
            onMain([&] { flow->go(id); });
            EXPECT_EQ(onMain([&] { return flow->step()->defaultButtonTitle(); }), "Open Bluetooth Settings");
            await([&](auto done) { flow->performDefaultAction(done); });
            onMain([&] {
                EXPECT_EQ(flow->isFinished(), installed) << id;
                // The current step stays the same in both passes: finishing the flow does not
                // clear it.
                EXPECT_EQ(flow->step()->id(), id);
                EXPECT_FALSE(flow->actionError()) << "a cancellation, not a failure";
            });
        }
        // Two steps are tried in each pass, so a missing program gives two alerts and an installed
        // one gives none.
        EXPECT_EQ(alerts->presented().size() - before, installed ? 0u : 2u);
        // Both runs end before the folder goes.
        if (installed) {
            // The flow can finish before the script has written its line, so the file is polled
            // until both lines are there.
            EXPECT_TRUE(WexTesting::waitUntil([&] {
                std::ifstream in(programs.path() / "runs");
                return std::string(std::istreambuf_iterator<char>(in), {}) == "run\nrun\n";
            }));
        }
        if (!installed) EXPECT_EQ(alerts->presented().back().messageText, "The Bluetooth settings could not be opened.");
    }
}

// What the enrollment relies on of WexUI's step machine, as enrollment
// steps use it: setSteps(), passing over steps that need not run, a
// cancellation keeping its step, updateProperties() rerun on an observed
// change (the bar reads "Finish" then), untitled buttons left out.
TEST_F(EnrollmentFlowTest, TheStepMachineContract) {
    const auto flow = makeFlow();
    const auto accessory = std::make_shared<Wexlo::DeviceEnrollmentPairAccessoryDeviceStep>(services);
    const auto paired = services->makePairMobileDeviceStep();
    onMain([&] {
        // Replaces the chooser with two given steps and makes the first current. The checks below
        // show that the step then knows its flow.
        flow->setSteps({accessory, paired}, WexUI::OnboardingFlow::ActivateInitialStep::yes);
        EXPECT_EQ(flow->step(), accessory);
        EXPECT_EQ(accessory->flow(), flow);
        EXPECT_EQ(flow->steps().front(), accessory);
    });
    // No program opens the settings: the action is cancelled and the step stays.
    await([&](auto done) { flow->performDefaultAction(done); });
    onMain([&] {
        EXPECT_EQ(flow->step(), accessory);
        EXPECT_FALSE(flow->actionError());
        // Goes to a given step object, unlike the calls with an identifier, which build a new
        // step. The pointer held by the test therefore stays the current step.
        flow->go(paired);
    });
    auto pairing = std::dynamic_pointer_cast<Wexlo::DeviceEnrollmentPairingStep>(paired);
    std::vector<std::optional<std::string>> defaultTitles;
    const auto token = onMain([&] {
        // The delivered number is ignored and the title is read anew at each announcement, as a
        // button bar would do it.
        return paired->propertyChanges().sink([&](int) { defaultTitles.push_back(paired->defaultButtonTitle()); });
    });
    onMain([&] { pairing->setFinished(true); });
    // The announcement can arrive after setFinished() has returned, hence the wait. The vector is
    // read on the main queue because the callback fills it there.
    EXPECT_TRUE(WexTesting::waitUntil([&] { return onMain([&] { return !defaultTitles.empty(); }); }));
    EXPECT_EQ(onMain([&] { return defaultTitles.back(); }), "Finish");
    onMain([&] {
        EXPECT_EQ(paired->secondaryButtonTitle(), std::nullopt) << "no title: no button";
        EXPECT_EQ(paired->tertiaryButtonTitle(), "Back");
        EXPECT_TRUE(paired->hidesNavigation());
        EXPECT_FALSE(paired->wantsDefaultPadding());
    });
}

TEST_F(EnrollmentFlowTest, AChooserOutsideAnEnrollmentFlowRecordsAndStays) {
    const auto loose = std::make_shared<DeviceEnrollmentIntroStep>();
    // Without a flow there is nowhere to advance to, so recording the type is all that is left of
    // the call.
    loose->chooseType(DeviceEnrollmentType::mac());
    EXPECT_EQ(loose->selectedType(), DeviceEnrollmentType::mac());
    EXPECT_EQ(loose->flow(), nullptr);
}

} // namespace

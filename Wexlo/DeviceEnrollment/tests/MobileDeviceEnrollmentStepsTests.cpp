// The mobile device steps on a main queue of their own, with the real
// pairing session over a scripted service client on a manual clock: the
// pairing runs and what they leave (finish, confetti), leaving during the
// trust prompt, the event texts and badges, and the device list obtained
// through the helper's device actions (fake helper in process).

#include "EnrollmentFlowFixture.hpp"
#include "MobilePairingServiceFixture.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDevicePairingView.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStepView.hpp"
#include "Wexlo/DeviceEnrollment/MobileDevicePairingEventTexts.hpp"
#include "Wexlo/DeviceEnrollment/MobileDevicePairingStep.hpp"
#include "Wexlo/DeviceEnrollment/PairingMobileDeviceBadge.hpp"
#include "Wexlo/DeviceEnrollment/UnpairedMobileDeviceIcon.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"


#include "testing/ui/UiTestKit.hpp"
#include "testing/Inbox.hpp"
#include "testing/ScopedEnvironment.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace mobile_enrollment_steps_tests {

using namespace WexIMDClient::Testing;
using namespace std::chrono_literals;
using EnrollmentTesting::EnrollmentFlowTest;
using Wexlo::DeviceEnrollmentPairMobileDevicePairingView;
using Wexlo::DeviceEnrollmentPairMobileDeviceStep;
using Wexlo::DeviceEnrollmentPairMobileDeviceStepView;
using Wexlo::MobileDevicePairingStep;
using Event = WexIMDClient::MobileDevicePairingSessionEvent;
using WexIMDClient::MobileDevicePairingState;
using WexIMDClient::UnpairedMobileDevice;

// Runs the mobile pairing step, its view and the device list step against scripted service replies
// and checks what they show and leave behind. A call to the scripted client goes to reply(), which
// picks its answer by the kind of call; the pairing session turns the answers into events, and the
// view's change signals push state names into an inbox on which the test thread waits. Steps and
// views live on a main queue, so the tests reach them mostly through onMain, while a mutex guards
// the scripted replies. The list tests put a fake helper between the list view and its controller.
constexpr const char* kPhoneUDID = "00008030-001A2B3C4D5E6F70";

// The given state is what the session takes as the state before pairing: with paired it counts the
// device as already paired, so a successful run throws no confetti. The model code stays D22AP,
// which the icon test relies on.
UnpairedMobileDevice phone(MobileDevicePairingState state, std::string id = kPhoneUDID) {
    return {.id = std::move(id), .name = "Kim's iPhone", .deviceClass = WexFoundation::MobileDeviceClass("iPhone"),
            .modelCode = "D22AP", .pairingState = state};
}

class MobileEnrollmentTest : public EnrollmentFlowTest {
protected:
    MobileEnrollmentTest() {
        // Set in the constructor body, when the members below exist, because reply() reads the
        // mutex and the scripted replies.
        client_->respond = [this](const ScriptedCall& call) { return reply(call); };
        services->makePairMobileDeviceStep = DeviceEnrollmentPairMobileDeviceStep::maker(services);
    }

    // Steps built directly and controllers made through the helper both take their options from
    // here, so their sessions run under the same conditions.
    WexIMDClient::MobileDevicePairingSessionOptions sessionOptions() { return service_.sessionOptions(); }

    // A pairing step for `device`, current in a flow.
    std::shared_ptr<MobileDevicePairingStep> pairingStep(const UnpairedMobileDevice& device) {
        // A new flow for each step, so confetti set by one table case can't be mistaken for the
        // next one's result.
        flow = makeFlow();
        auto step = std::make_shared<MobileDevicePairingStep>(
            WexIMDClient::MobileDevicePairingSession::make(device, client_, sessionOptions()), services);
        // The step needs a flow before its view appears: updateProperties() sets the confetti on
        // that flow and does nothing without one.
        onMain([&] { flow->go(step); });
        return step;
    }

    // The pairing view's states, as names, in order, recorded on the main
    // queue; "ended" when the stream's end was applied.
    std::shared_ptr<DeviceEnrollmentPairMobileDevicePairingView> appear(const std::shared_ptr<MobileDevicePairingStep>& step) {
        auto view = onMain([&] { return DeviceEnrollmentPairMobileDevicePairingView::make(step, main); });
        // Subscribed before appear(), which starts the run; subscribing later could miss the first
        // state. The sink holds a raw pointer and doesn't keep the view alive, so the caller must
        // hold the returned view as long as states can arrive.
        stateTokens_.push_back(onMain([&] {
            return view->changes().sink([this, raw = view.get()](int) {
                // The int sent with the change is ignored and the view is asked instead. state()
                // is read only while the view runs; after that, "ended" stands for the change.
                states.push(raw->isRunning() ? std::string(raw->state()->caseName()) : "ended");
            });
        }));
        onMain([&] { view->appear(); });
        return view;
    }

    // Pairing states in turn, the last repeating: -1 a device-gone reply
    // (four make one failed request: three retries), -2 another error.
    void scriptPairing(std::vector<std::int64_t> replies) {
        // The client may ask for replies while the test thread sets them, so both sides take this
        // lock. The vector must hold at least one entry, because reply() reads its front
        // unconditionally.
        const std::lock_guard lock(scriptMutex_);
        pairReplies_ = std::move(replies);
    }

    Reply reply(const ScriptedCall& call) {
        const std::lock_guard lock(scriptMutex_);
        if (call.kind == "pair") {
            const auto next = pairReplies_.front();
            // The last entry is never removed. With {1, 4} the first request gets 1, and the
            // second and later ones get 4; with {1} the trust prompt stays up for as long as the
            // session asks.
            if (pairReplies_.size() > 1) pairReplies_.erase(pairReplies_.begin());
            if (next == -1) return deviceGoneReply();
            if (next == -2) return errorReply("Test.Other", 7, "The cable melted");
            return pairingStateReply(next);
        }
        if (call.kind == "info") {
            // Starts from the info of a paired phone and replaces just the buddy ID with the
            // fixture's local one. None of the scripted runs expects an enablingWiFiConnection
            // event.
            auto info = pairedPhoneInfo();
            info["WirelessBuddyID"] = EnrollmentTesting::kLocalBuddy;
            return okReply(info);
        }
        // No devices by default, so a list step reached by going back has nothing to show. The
        // list tests that need a device install their own respond function and fall back to
        // reply() for the rest.
        if (call.kind == "list") return okReply({{"Devices", WexBase::Value::Array{}}});
        // Any other kind of call succeeds with an empty dictionary, so a test needs to script only
        // the calls it is about.
        return okReply({});
    }

    CapturedMobileDeviceLog log_;
    // Declared before clock_ and client_, which are initialised from it; members are built in
    // declaration order.
    EnrollmentTesting::MobilePairingService service_;
    platform::dispatch::ManualClock& clock_ = service_.clock;
    std::shared_ptr<ScriptedServiceClient> client_ = service_.client;
    std::mutex scriptMutex_;
    // Unless a test scripts something else, the first pair request is answered with 4, which the
    // view shows as "paired".
    std::vector<std::int64_t> pairReplies_{4};
    std::shared_ptr<Wexlo::DeviceEnrollmentFlow> flow;
    // Grows over the whole test and is never emptied, so a test with several runs has to remember
    // where each one began.
    WexTesting::Inbox<std::string> states;
    std::vector<WexBase::Cancellable> stateTokens_;
};

// Each run is shown event by event; only a run that ends paired finishes
// the step, and only a device that was not paired before throws confetti.
TEST_F(MobileEnrollmentTest, APairingRunShowsEachEventAndFinishesOnlyWhenPaired) {
    // One run: the state before pairing, the replies in order, the state names the view must show,
    // and what the step and the flow must hold once the run is over.
    struct Case {
        const char* name;
        MobileDevicePairingState before;
        std::vector<std::int64_t> replies;
        std::vector<std::string> shown;
        bool finished;
        bool confetti;
    };
    // A reply of 1 shows as waitingForDialogResponse, 3 as locked and 4 as paired, while -2 ends
    // the run as a failure. In the unplugged case the four -1 replies collapse into a single
    // "disconnected", so seven replies give five entries: locked, disconnected,
    // waitingForDialogResponse, paired, ended.
    const std::vector<Case> cases{
        {"a new device", MobileDevicePairingState::waitingForResponse, {1, 4},
         {"waitingForDialogResponse", "paired", "ended"}, true, true},
        {"a device paired already", MobileDevicePairingState::paired, {4}, {"paired", "ended"}, true, false},
        {"locked, then the trust prompt", MobileDevicePairingState::locked, {3, 1, 4},
         {"locked", "waitingForDialogResponse", "paired", "ended"}, true, true},
        {"unplugged in between", MobileDevicePairingState::locked, {3, -1, -1, -1, -1, 1, 4},
         {"locked", "disconnected", "waitingForDialogResponse", "paired", "ended"}, true, true},
        {"a failure", MobileDevicePairingState::unpaired, {1, -2}, {"waitingForDialogResponse", "failure", "ended"}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The inbox still holds the earlier cases. The first case leaves three entries, so the
        // second starts at 3, waits for 3 + 2 = 5 and compares the last two.
        const auto seenBefore = states.values().size();
        // Scripted before the view appears, since the run begins there and would otherwise use up
        // what the previous case left, a lone repeating reply.
        scriptPairing(c.replies);
        const auto step = pairingStep(phone(c.before));
        const auto view = appear(step);
        const auto seen = states.waitFor(seenBefore + c.shown.size());
        // The comparison starts behind the earlier cases' entries; std::min keeps the start
        // iterator inside the vector even if fewer entries came back than expected.
        ASSERT_EQ(std::vector<std::string>(seen.begin() + static_cast<std::ptrdiff_t>(std::min(seenBefore, seen.size())), seen.end()), c.shown);
        // Waiting for "ended" above makes these checks meaningful: that entry is pushed on the
        // main queue, so work sent there now runs after the end was applied.
        EXPECT_EQ(onMain([&] { return step->finished(); }), c.finished);
        EXPECT_EQ(onMain([&] { return flow->shouldThrowConfetti(); }), c.confetti);
        // An unfinished step has no default button at all, which is nullopt and not an empty
        // title.
        EXPECT_EQ(onMain([&] { return step->defaultButtonTitle(); }),
                  c.finished ? std::optional<std::string>("Finish") : std::nullopt);
        // The view leaves and its subscription is dropped before the view is destroyed at the end
        // of the iteration, so the next case records its own states alone and no sink is left with
        // a dangling pointer.
        onMain([&] { view->disappear(); });
        stateTokens_.clear();
    }
}

// "Back" while the device shows its trust prompt: the view goes, the stream
// is dropped, the session stops asking, the step is not finished, and a
// fresh list step becomes current.
TEST_F(MobileEnrollmentTest, LeavingDuringTheTrustPromptEndsTheRun) {
    // A single 1 repeats without end: the prompt is never answered, and the run can end only
    // because someone leaves.
    scriptPairing({1});
    const auto step = pairingStep(phone(MobileDevicePairingState::unpaired));
    const auto view = appear(step);
    // Asked again and again while the prompt shows.
    const auto shown = states.waitFor(2);
    ASSERT_GE(shown.size(), 2u);
    // The second entry comes from the second pair request, so the session is known to be polling
    // before the test leaves.
    EXPECT_EQ(shown[1], "waitingForDialogResponse");

    step->performTertiaryAction({});
    // No window hosts the view here, so the test makes it disappear itself after the step has
    // moved the flow on.
    onMain([&] { view->disappear(); });
    // The request count is taken only after the cancellation was logged; before that, a request
    // still on its way could raise it and fail the comparison below.
    ASSERT_TRUE(log_.waitForCount("Cancelled", 1));
    const auto asked = client_->count("pair");
    const auto later = clock_.now() + 5s;
    // The pump moves the clock only while a timer waits: a run that still
    // paused between requests would keep it moving and keep asking.
    std::this_thread::sleep_for(200ms);
    // Both checks look for the same leftover run from two sides: a waiting timer would let the
    // pump carry the manual clock past the five seconds, and a further request would raise the
    // count.
    EXPECT_LT(clock_.now(), later);
    EXPECT_EQ(client_->count("pair"), asked);
    EXPECT_FALSE(onMain([&] { return view->isRunning(); }));
    EXPECT_FALSE(onMain([&] { return step->finished(); }));
    const auto current = onMain([&] { return flow->step(); });
    ASSERT_NE(current, nullptr);
    // A reference is bound first so that the operand of typeid is a plain name and not a call to
    // the pointer's operator. typeid compares the exact dynamic type, so a derived step would not
    // pass.
    const auto& currentStep = *current;
    EXPECT_EQ(typeid(currentStep), typeid(DeviceEnrollmentPairMobileDeviceStep));
}

// updateProperties() sets the confetti of its DeviceEnrollmentFlow and does
// nothing without one.
TEST_F(MobileEnrollmentTest, UpdatePropertiesTouchesOnlyAnEnrollmentFlow) {
    // This step is never handed to a flow, so updateProperties() meets the case with nothing to
    // update and must neither throw nor need one.
    const auto loose = std::make_shared<MobileDevicePairingStep>(
        WexIMDClient::MobileDevicePairingSession::make(phone(MobileDevicePairingState::unpaired), client_, sessionOptions()),
        services);
    EXPECT_NO_THROW(onMain([&] { loose->updateProperties(); }));
    EXPECT_EQ(loose->title(), "Pair iPhone, iPad, or Dovez Watch");

    const auto step = pairingStep(phone(MobileDevicePairingState::unpaired));
    // Set to true beforehand so that updateProperties() has to change it. Starting from false, the
    // check would pass even if the call did nothing.
    onMain([&] { flow->setShouldThrowConfetti(true); });
    onMain([&] { step->updateProperties(); });
    EXPECT_FALSE(onMain([&] { return flow->shouldThrowConfetti(); })) << "nothing was paired by this session";
    const auto back = onMain([&] { return step->backDestinationStep(); });
    const auto& backStep = *back;
    EXPECT_EQ(typeid(backStep), typeid(DeviceEnrollmentPairMobileDeviceStep));
    // Compared by pointer with the flow's first step: going back from pairing leads to the device
    // list, one level below the chooser.
    EXPECT_NE(back, flow->steps().front()) << "a fresh list, not the chooser";
}

// The device class is iPhone for companions too. The texts that mention a watch therefore follow
// from a companion being present, not from its class.
WexIMDClient::MobileDevice namedDevice(std::string name) {
    return {.name = std::move(name), .deviceClass = WexFoundation::MobileDeviceClass("iPhone")};
}

// The names are taken by value so they can be moved into the companions. An empty list gives a
// paired phone without a companion, which has texts of its own.
Event paired(std::vector<std::string> companions) {
    Event::Paired value{.device = namedDevice("Kim's iPhone")};
    for (auto& name : companions) value.companions.push_back(namedDevice(std::move(name)));
    return {value};
}

TEST(MobileDevicePairingEventTexts, EachEventHasItsTitleAndMessage) {
    struct Case {
        Event event;
        const char* title;
        const char* message;
    };
    // With two companions the message names just the first: "Kim's Watch" appears and "Old Watch"
    // doesn't. A failure puts the error's own message between two fixed sentences, separated by
    // blank lines.
    const std::vector<Case> cases{
        {{Event::WaitingForDialogResponse{}}, "Pairing Requested", "Please follow instructions displayed on the device"},
        {{Event::Denied{}}, "Pairing Denied", "Disconnect and reconnect the USB cable, then follow instructions on the device"},
        {{Event::Locked{}}, "Device Locked", "Please unlock the device to continue"},
        {{Event::Disconnected{}}, "Device Disconnected", "The device is not connected, please connect the device with a USB cable"},
        {{Event::EnablingWiFiConnection{}}, "Enabling WiFi Connection", "Configuring device so that it can be found over WiFi"},
        {{Event::PairingCompanion{}}, "Pairing Dovez Watch",
         "Your Dovez Watch may show a passcode prompt, please enter your passcode if requested"},
        {paired({}), "Device Paired", "Kim's iPhone is paired with this computer"},
        {paired({"Kim's Watch"}), "iPhone and Dovez Watch Paired", "Kim's iPhone and Kim's Watch are paired with this computer"},
        {paired({"Kim's Watch", "Old Watch"}), "iPhone and Dovez Watch Paired",
         "Kim's iPhone and Kim's Watch are paired with this computer"},
        {{Event::Failure{std::make_exception_ptr(WexBase::Error("The cable melted"))}}, "Pairing Failed",
         "Pairing failed with the following error:\n\nThe cable melted\n\nTry disconnecting the device and restarting the process."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(Wexlo::title(c.event), c.title);
        EXPECT_EQ(Wexlo::message(c.event), c.message);
    }
}

TEST(PairingMobileDeviceBadge, EachStateHasItsBadgeOnBothSidesOfTheVersionGate) {
    using Badge = Wexlo::PairingMobileDeviceBadge;
    using Kind = Badge::Kind;
    using Tint = Badge::Tint;
    // The expected badge below the version gate. The expectation above the gate is derived from it
    // in the loop, so a new state needs one row here.
    struct Case {
        const char* name;
        std::optional<Event> state;
        Kind kind;
        const char* symbol;
        bool shakes;
        Tint tint;
    };
    // The states that stop the pairing or need the user to act on the device or cable, namely
    // failure, denied, locked and disconnected, shake and are red. Waiting shows progress without
    // a symbol, and no event at all gives no badge. The failure here carries no exception, so its
    // badge can't depend on one.
    const std::vector<Case> cases{
        {"none", std::nullopt, Kind::none, "", false, Tint::hierarchical},
        {"paired", paired({}), Kind::symbol, "checkmark", false, Tint::green},
        {"failure", Event{Event::Failure{}}, Kind::symbol, "xmark", true, Tint::red},
        {"waiting", Event{Event::WaitingForDialogResponse{}}, Kind::progress, "", false, Tint::hierarchical},
        {"denied", Event{Event::Denied{}}, Kind::symbol, "xmark", true, Tint::red},
        {"locked", Event{Event::Locked{}}, Kind::symbol, "lock", true, Tint::red},
        {"disconnected", Event{Event::Disconnected{}}, Kind::symbol, "cable-slash", true, Tint::red},
        {"wifi", Event{Event::EnablingWiFiConnection{}}, Kind::symbol, "wifi", false, Tint::hierarchical},
        {"companion", Event{Event::PairingCompanion{}}, Kind::symbol, "watch", false, Tint::hierarchical},
    };
    // One version on each side of the gate. They show that the gate lies above 15.0 and no higher
    // than 26.0, but not exactly where.
    const auto before = LodoFoundation::SoftwareVersion::literal("15.0");
    const auto after = LodoFoundation::SoftwareVersion::literal("26.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto plain = Badge::forState(c.state, before);
        EXPECT_EQ(plain, (Badge{.kind = c.kind, .symbol = c.symbol, .shakes = c.shakes, .tint = c.tint}));
        const bool isPaired = c.state && c.state->get<Event::Paired>();
        // Copied from the badge below the gate, so kind, symbol, shake and tint must be the same
        // on both sides. For paired the opacity becomes 0 and the checkmark is drawn; for locked
        // the opacity stays 1 and the checkmark is present but not drawn.
        auto drawn = plain;
        drawn.opacity = isPaired ? 0 : 1;
        drawn.hasDrawOnCheckmark = true;
        drawn.checkmarkDrawn = isPaired;
        EXPECT_EQ(Badge::forState(c.state, after), drawn);
    }
}

TEST(UnpairedMobileDeviceIcon, TheArtworkFollowsTheModelCodeWithoutColour) {
    const Wexlo::UnpairedMobileDeviceIcon icon(phone(MobileDevicePairingState::paired));
    // The selector is compared as a whole, so a colour set by the icon would make this fail even
    // with the right model code.
    EXPECT_EQ(icon.iconAssetSelector(), (WexUI::DeviceAssetSelector{.kind = WexFoundation::DeviceKind::mobile, .model = "D22AP"}));
    EXPECT_EQ(icon.systemImageName(WexFoundation::Battery::Position::main), "phone");
}

// The device list through the helper's device actions: the fake helper
// answering (a paired device listed as such, a pick starts its pairing),
// failing while connected (one alert) and absent (no alert, empty list).
class MobileDeviceListTest : public MobileEnrollmentTest {
protected:
    // May be called again within a test: it replaces the client and the controller factory
    // together, so the next list talks to the new fake alone.
    void useHelper(std::shared_ptr<WexUI::FakeHelper> fake) {
        helperClient_ = std::make_shared<WexUI::DeviceActionsClient>(fake, helperQueue_, WexUI::DeviceActionsClient::Options{
                                                                                             .service = std::nullopt,
                                                                                             .requestTimeout = 10s});
        // The factory still goes through the helper client for an endpoint, but makeClient only
        // records that endpoint and hands back the scripted client. The tests can thus check which
        // endpoint was used without connecting to it.
        services->createMobileDevicePairingController = Wexlo::pairingControllersThrough(
            helperClient_, {.makeClient = [this](std::optional<platform::xpc::XPCEndpoint> endpoint) {
                                // Locked because the factory need not run on the test thread,
                                // which reads the list of endpoints later.
                                const std::lock_guard lock(endpointsMutex_);
                                endpoints_.push_back(endpoint);
                                return client_;
                            },
                            .sessionOptions = sessionOptions()});
    }

    std::shared_ptr<DeviceEnrollmentPairMobileDeviceStepView> showList(bool helperConnected) {
        // Set before the list exists, since this answer decides whether a failure is shown as an
        // alert.
        services->hasHelperConnection = [helperConnected] { return helperConnected; };
        flow = makeFlow();
        auto step = std::make_shared<DeviceEnrollmentPairMobileDeviceStep>(services);
        onMain([&] { flow->go(step); });
        auto view = onMain([&] { return DeviceEnrollmentPairMobileDeviceStepView::make(step, main); });
        // Subscribed before appear(), which asks for the controller. Each change pushes the same
        // value, so only the number of entries counts.
        listTokens_.push_back(onMain([&] { return view->changes().sink([this](int) { changes.push(1); }); }));
        onMain([&] { view->appear(); });
        return view;
    }

    // Helper answers arrive on a queue of their own and not on main. It is declared before the
    // client that uses it and so outlives it.
    platform::dispatch::DispatchQueue helperQueue_{"helperAnswers"};
    std::shared_ptr<WexUI::DeviceActionsClient> helperClient_;
    std::mutex endpointsMutex_;
    std::vector<std::optional<platform::xpc::XPCEndpoint>> endpoints_;
    WexTesting::Inbox<int> changes;
    std::vector<WexBase::Cancellable> listTokens_;
};

TEST_F(MobileDeviceListTest, TheHelpersControllerListsDevicesAndAPickPairsOne) {
    // Replaces the fixture's answers for "list" alone; info and pair still go through reply(),
    // whose info describes a paired phone, hence the paired state expected below.
    client_->respond = [this](const ScriptedCall& call) {
        if (call.kind == "list") {
            return okReply({{"Devices", WexBase::Value::Array{WexBase::Value(WexIMDClient::ReplyDictionary{{"UDID", kPhoneUDID}, {"Connection", 1}})}}});
        }
        return reply(call);
    };
    auto fake = std::make_shared<WexUI::FakeHelper>();
    fake->setMobileServiceEndpoint(platform::xpc::XPCEndpoint{":1.77", "/mobile"});
    useHelper(fake);
    const auto view = showList(true);
    // The controller applies its lists on the process's main queue, which the Qt loop drives here.
    ASSERT_TRUE(WexTesting::waitFor([&] { return onMain([&] { return view->devices().size() == 1; }); }));
    // A copy taken on the main queue, so that the checks and the pick work on a fixed list while
    // the view may go on changing.
    const auto listed = onMain([&] { return view->devices(); });
    EXPECT_EQ(listed[0].pairingState, MobileDevicePairingState::paired) << "a paired device stays listed";
    EXPECT_TRUE(onMain([&] { return view->pairingController()->activated(); }));
    {
        const std::lock_guard lock(endpointsMutex_);
        // The endpoint set on the fake must reach makeClient unchanged; the last recorded one
        // belongs to this list.
        EXPECT_EQ(endpoints_.back(), (platform::xpc::XPCEndpoint{":1.77", "/mobile"}));
    }

    onMain([&] { view->pick(listed[0]); });
    const auto current = onMain([&] { return flow->step(); });
    const auto pairing = std::dynamic_pointer_cast<MobileDevicePairingStep>(current);
    ASSERT_NE(pairing, nullptr);
    EXPECT_EQ(pairing->session()->device().id, kPhoneUDID);
    // The session remembers that the phone was paired when it was picked, which is what keeps such
    // a run from throwing confetti.
    EXPECT_TRUE(pairing->session()->deviceWasAlreadyPaired());
    onMain([&] { view->disappear(); });
    EXPECT_FALSE(onMain([&] { return view->pairingController()->activated(); }));
    EXPECT_TRUE(alerts->presented().empty());
}

// The list went before the helper answered: the controller that arrives
// later is dropped, never activated, and nothing is shown.
TEST_F(MobileDeviceListTest, AControllerArrivingAfterTheListWentIsNotActivated) {
    auto fake = std::make_shared<WexUI::FakeHelper>();
    fake->setMobileServiceEndpoint(platform::xpc::XPCEndpoint{":1.77", "/mobile"});
    // The answer is held back until releaseLateAnswers(), which fixes the order: request, view
    // gone, answer.
    fake->setAnswer(WexUI::FakeHelper::Answer::late);
    useHelper(fake);
    std::mutex madeMutex;
    std::shared_ptr<WexIMDClient::MobileDevicesPairingController> made;
    // A copy of the factory installed by useHelper(). The wrapper below must call this copy,
    // because calling the member it replaces would call itself without end.
    const auto create = services->createMobileDevicePairingController;
    services->createMobileDevicePairingController = [&madeMutex, &made, create] {
        auto controller = create();
        const std::lock_guard lock(madeMutex);
        made = controller;
        return controller;
    };
    const auto view = showList(true);
    // The request must have reached the helper before the view goes; otherwise there might be no
    // answer left to arrive late.
    ASSERT_EQ(fake->calls().waitFor(1).size(), 1u);
    onMain([&] { view->disappear(); });
    fake->releaseLateAnswers();
    // Held here alone once the view has taken the answer and let it go.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        const std::lock_guard lock(madeMutex);
        return made && made.use_count() == 1;
    }));
    EXPECT_EQ(onMain([&] { return view->pairingController(); }), nullptr);
    // An activated controller would subscribe to device events, so a count of zero shows that this
    // one never was.
    EXPECT_EQ(client_->count("subscribe"), 0u) << "never activated";
    EXPECT_TRUE(changes.values().empty());
}

TEST_F(MobileDeviceListTest, AFailureIsShownOnlyWhileTheHelperIsConnected) {
    // The same failure twice, differing only in the connection. Alerts and changes pile up across
    // both rounds, hence the counts taken before each one.
    for (const bool connected : {true, false}) {
        SCOPED_TRACE(connected ? "connected" : "not connected");
        auto fake = std::make_shared<WexUI::FakeHelper>();
        fake->setAnswer(WexUI::FakeHelper::Answer::error);
        useHelper(fake);
        const auto shownBefore = alerts->presented().size();
        const auto changesBefore = changes.values().size();
        const auto view = showList(connected);
        // Waiting for this change matters most in the round without a connection: that no alert
        // came means something only after the failure has been handled.
        ASSERT_EQ(changes.waitFor(changesBefore + 1).size(), changesBefore + 1) << "the failure is applied";
        EXPECT_EQ(onMain([&] { return view->pairingController(); }), nullptr);
        EXPECT_TRUE(onMain([&] { return view->devices().empty(); }));
        const auto shown = alerts->presented();
        // The connected round raises the count from 0 to 1, and the other one must leave it at 1.
        ASSERT_EQ(shown.size(), shownBefore + (connected ? 1 : 0));
        if (connected) EXPECT_EQ(shown.back().messageText, WexUI::FakeHelper::kFailureReason);
    }
}

TEST_F(MobileDeviceListTest, WithoutAHelperTheListStaysEmptyAndSilent) {
    WexTesting::ScopedEnvironment environment;
    // Leads to a bus that doesn't exist, so a helper running on the machine can't be found. It is
    // set before the client is made.
    environment.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    helperClient_ = std::make_shared<WexUI::DeviceActionsClient>(
        nullptr, helperQueue_, WexUI::DeviceActionsClient::Options{.reachTimeout = 2s});
    std::atomic<bool> asked{false};
    services->createMobileDevicePairingController = [this, &asked] {
        // The factory is called in place, and the flag is set only after it has returned a
        // controller. A call that fails by throwing skips that line, so despite its name the flag
        // means that a controller was obtained.
        auto controller = Wexlo::pairingControllersThrough(helperClient_, {.sessionOptions = sessionOptions()})();
        asked = true;
        return controller;
    };
    const auto view = showList(false);
    ASSERT_EQ(changes.waitFor(1).size(), 1u) << "the failure is applied";
    EXPECT_FALSE(asked.load());
    EXPECT_EQ(onMain([&] { return view->pairingController(); }), nullptr);
    EXPECT_TRUE(alerts->presented().empty());
}

} // namespace mobile_enrollment_steps_tests

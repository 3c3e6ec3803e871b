/*
 * Drives the controller through a fake tap and checks three things: the verdict for each event,
 * the presses handed on, and the log lines and callbacks around the tap's life. Most decisions sit
 * in a table whose rows are replayed step by step by one parameterized test. The separate tests
 * cover installing, removal, invalidation, disabling, failed creation and the timing of a running
 * callback. Each works on a fresh fixture, so no tap or recorded press carries over.
 */
#include "media-key-tap/tests/ControllerFixture.hpp"

#include "testing/LogLines.hpp"

#include <atomic>
#include <future>

namespace KeyInterceptor {
namespace {

using platform::inputtap::auxControlData;
using platform::inputtap::kAlphaShiftFlag;
using platform::inputtap::kAlternateFlag;
using platform::inputtap::kCommandFlag;
using platform::inputtap::kControlFlag;
using platform::inputtap::kShiftFlag;
using platform::inputtap::TapEvent;
using platform::inputtap::TapEventType;
using platform::inputtap::TapPlacement;
using platform::inputtap::TapVerdict;

constexpr auto pass = TapVerdict::pass;
constexpr auto swallow = TapVerdict::swallow;

// One move in a case: an event with the verdict it must get, or a change of connection or tap
// state. The event and verdict count only for Kind::event.
struct Step {
    enum class Kind { event, disconnect, connect, disable, reEnable } kind = Kind::event;
    TapEvent event{};
    TapVerdict verdict = pass;
};
Step deliver(TapEvent event, TapVerdict verdict) { return {Step::Kind::event, event, verdict}; }
Step act(Step::Kind kind) { return {kind, {}, pass}; }

// The host state and wanted types are set before the tap is installed; steps then run in order,
// and presses lists what the handler must have received by the end.
struct Case {
    const char* name;
    bool hostConnected;
    std::set<std::int64_t> wanted;
    std::vector<Step> steps;
    std::vector<Press> presses;
};

using Kind = Step::Kind;
// Includes 4 to 6, which have no MediaKeyType, to show that wanting them is not enough. It must
// stay above kCases, whose initializers copy it.
const std::set<std::int64_t> kEverything{0, 1, 2, 3, 4, 5, 6, 7};

// A key-up follows the fate of its key-down, not the present state. If the down passed before the
// host connected, the up passes too; if it was swallowed, the up is swallowed even after a
// disconnect. Disabling the tap drops that memory, so a key-up after re-enabling passes. Option,
// Command or Control lets the key through, but Option with Shift is taken: flags of Option, Shift
// and 0x102 are reported as Option and Shift alone. Key code 144 counts as brightnessUp with the
// dedicated mark set.
const Case kCases[] = {
    {"no host", false, {0}, {deliver(auxDown(0), pass), deliver(auxUp(0), pass)}, {}},
    {"no wanted type", true, {}, {deliver(auxDown(0), pass), deliver(auxUp(0), pass)}, {}},
    {"other type wanted", true, {1}, {deliver(auxDown(0), pass)}, {}},
    {"Option alone", true, {0}, {deliver(auxDown(0, kAlternateFlag), pass), deliver(auxUp(0), pass)}, {}},
    {"Option and Shift, low bits masked",
     true,
     {0},
     {deliver(auxDown(0, kAlternateFlag | kShiftFlag | 0x102), swallow), deliver(auxUp(0), swallow)},
     {{MediaKeyType::soundUp, false, kAlternateFlag | kShiftFlag, 0, false}}},
    {"Command", true, {0}, {deliver(auxDown(0, kCommandFlag), pass)}, {}},
    {"Control", true, {1}, {deliver(auxDown(1, kControlFlag | kShiftFlag), pass)}, {}},
    {"Caps Lock", true, {7}, {deliver(auxDown(7, kAlphaShiftFlag), swallow)}, {{MediaKeyType::mute, false, kAlphaShiftFlag, 0, false}}},
    {"key types 4 to 6", true, kEverything,
     {deliver(auxDown(4), pass), deliver(auxDown(5), pass), deliver(auxDown(6), pass), deliver(auxUp(6), pass)}, {}},
    {"not auxiliary control", true, kEverything,
     {deliver(TapEvent{.type = TapEventType::systemDefined, .subtype = 7, .data1 = auxControlData(0, 10, false)}, pass)}, {}},
    {"repeats, one key-up",
     true,
     {2},
     {deliver(auxDown(2), swallow), deliver(auxDown(2, 0, true), swallow), deliver(auxDown(2, 0, true), swallow),
      deliver(auxUp(2), swallow)},
     {{MediaKeyType::brightnessUp, false, 0, 0, false},
      {MediaKeyType::brightnessUp, true, 0, 0, false},
      {MediaKeyType::brightnessUp, true, 0, 0, false}}},
    {"key-up whose key-down went through", false, {0},
     {deliver(auxDown(0), pass), act(Kind::connect), deliver(auxUp(0), pass)}, {}},
    // The key-up of a key-down swallowed before the disconnect stays swallowed.
    {"disconnect between down and up",
     true,
     {3},
     {deliver(auxDown(3), swallow), act(Kind::disconnect), deliver(auxUp(3), swallow), deliver(auxDown(3), pass)},
     {{MediaKeyType::brightnessDown, false, 0, 0, false}}},
    {"disable between down and up",
     true,
     {0},
     {deliver(auxDown(0), swallow), act(Kind::disable), deliver(auxUp(0), pass), act(Kind::reEnable),
      deliver(auxUp(0), pass), deliver(auxDown(0), swallow), deliver(auxUp(0), swallow)},
     {{MediaKeyType::soundUp, false, 0, 0, false}, {MediaKeyType::soundUp, false, 0, 0, false}}},
    {"dedicated 144 with brightnessUp wanted",
     true,
     {2},
     {deliver(keyEvent(true, 144, 0x100), swallow), deliver(keyEvent(true, 144, 0, true), swallow),
      deliver(keyEvent(false, 144), swallow), deliver(keyEvent(true, 30), pass), deliver(keyEvent(false, 145), pass)},
     {{MediaKeyType::brightnessUp, false, 0, 0, true}, {MediaKeyType::brightnessUp, true, 0, 0, true}}},
    {"dedicated 144 without brightnessUp wanted", true, {3},
     {deliver(keyEvent(true, 144), pass), deliver(keyEvent(false, 144), pass)}, {}},
};

class ControllerDecisions : public ControllerFixture, public ::testing::WithParamInterface<Case> {};

TEST_P(ControllerDecisions, SwallowsAndReportsAsTheStateSays) {
    const Case& c = GetParam();
    std::vector<TapEventType> disabledWith;
    // Collects the type given for each disabling, to be compared with the number of disable steps
    // at the end.
    controller->onTapDisabled = [&](TapEventType type) { disabledWith.push_back(type); };
    controller->setHostConnected(c.hostConnected);
    controller->setInterceptedKeyTypes(c.wanted);
    // Installed last, so the first event already meets the case's host state and wanted types.
    controller->installTap();
    const auto fake = tap();
    ASSERT_NE(fake, nullptr);
    // Counts the disable steps, so the callback is checked to run once for each and not at all in
    // other cases.
    int disables = 0;
    for (std::size_t index = 0; index < c.steps.size(); ++index) {
        // Adds the step's index to a failure, as many steps share the same check.
        SCOPED_TRACE(index);
        const Step& step = c.steps[index];
        switch (step.kind) {
        case Kind::event: EXPECT_EQ(fake->deliver(step.event), std::optional(step.verdict)); break;
        case Kind::connect: controller->setHostConnected(true); break;
        case Kind::disconnect: controller->setHostConnected(false); break;
        case Kind::disable:
            // Acts as the system would, so the controller learns of it through the tap rather than
            // through a call of its own.
            fake->disableBySystem(TapEventType::tapDisabledByTimeout);
            ++disables;
            break;
        case Kind::reEnable: EXPECT_TRUE(controller->reEnableTap()); break;
        }
    }
    EXPECT_EQ(presses(), c.presses);
    // A case with one disable step expects a vector of one timeout entry; the others expect an
    // empty one.
    EXPECT_EQ(disabledWith, std::vector<TapEventType>(disables, TapEventType::tapDisabledByTimeout));
}

INSTANTIATE_TEST_SUITE_P(Table, ControllerDecisions, ::testing::ValuesIn(kCases),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name) {
                                 // Test names may hold only letters, digits and underscores:
                                 // "Option and Shift, low bits masked" becomes
                                 // "Option_and_Shift__low_bits_masked". Two case names must not
                                 // become equal this way.
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             }
                             return name;
                         });

// The table's builders leave the sender at 0, so a nonzero one is followed through here.
TEST_F(ControllerFixture, PressCarriesTheSenderIdentifier) {
    controller->setHostConnected(true);
    controller->setInterceptedKeyTypes({1});
    controller->installTap();
    EXPECT_EQ(tap()->deliver(auxEvent(1, platform::inputtap::kAuxKeyDown, false, 0, 0xfeedull)), std::optional(swallow));
    ASSERT_EQ(presses().size(), 1u);
    EXPECT_EQ(presses()[0].keyboardIdentifier, 0xfeedull);
}

// Calls that come too early or twice must do no harm: removing without a tap logs nothing,
// re-enabling reports false, and a second install keeps the first tap.
TEST_F(ControllerFixture, InstallsOnceAndRemovesQuietlyWithoutATap) {
    WexTesting::LogLines log;
    controller->removeTap();
    EXPECT_FALSE(log.contains("Event tap removed"));
    EXPECT_FALSE(controller->reEnableTap());

    controller->installTap();
    controller->installTap();
    EXPECT_EQ(factory->taps().size(), 1u);
    // The session placement is a fallback: once HID succeeds it is not attempted.
    EXPECT_EQ(factory->attempts(), std::vector{TapPlacement::hid});
    EXPECT_TRUE(controller->hasTap());
    EXPECT_EQ(log.linesHolding("Created HID event tap"), 1u);
    EXPECT_EQ(log.linesHolding("Event tap installed"), 1u);
}

TEST_F(ControllerFixture, RemovingTheTapIsNoInvalidation) {
    WexTesting::LogLines log;
    std::atomic<int> invalidations = 0;
    controller->onTapInvalidated = [&] { ++invalidations; };
    controller->installTap();
    // Held here so the fake can still be examined after the controller has let go of it.
    const auto fake = tap();
    controller->removeTap();
    EXPECT_FALSE(controller->hasTap());
    EXPECT_FALSE(fake->isEnabled());
    // The controller invalidates the tap itself, yet its own onTapInvalidated must stay silent, or
    // a planned removal would look like a loss.
    EXPECT_EQ(fake->invalidationCount(), 1);
    EXPECT_EQ(log.linesHolding("Event tap removed"), 1u);
    EXPECT_FALSE(log.contains("invalidated by the system"));
    EXPECT_EQ(invalidations, 0);
    // A new tap on a new thread afterwards.
    controller->installTap();
    EXPECT_EQ(factory->taps().size(), 2u);
}

TEST_F(ControllerFixture, SystemInvalidationClearsTheTapAndTellsTheService) {
    WexTesting::LogLines log;
    std::atomic<int> invalidations = 0;
    controller->onTapInvalidated = [&] { ++invalidations; };
    controller->installTap();
    // Called on the tap and not through the controller, so it counts as the system's doing: the
    // tap is dropped, and the callback runs once.
    tap()->invalidate();
    EXPECT_FALSE(controller->hasTap());
    EXPECT_EQ(invalidations, 1);
    EXPECT_EQ(log.linesHolding("Event tap port was invalidated by the system"), 1u);
    EXPECT_FALSE(log.contains("Event tap removed"));
}

TEST_F(ControllerFixture, DisabledEventIsLoggedWithItsType) {
    WexTesting::LogLines log;
    controller->installTap();
    tap()->disableBySystem(TapEventType::tapDisabledByUserInput);
    // The type is logged as an unsigned 32-bit number, here the one with all bits set.
    EXPECT_TRUE(log.contains("Event tap was disabled by the system (4294967295)"));
    // Disabled: nothing reaches the callback until re-enabled.
    controller->setHostConnected(true);
    controller->setInterceptedKeyTypes({0});
    // Host and wanted type are both right, so the pass comes from the disabled tap alone; the same
    // event is swallowed once the tap is re-enabled.
    EXPECT_EQ(tap()->deliver(auxDown(0)), std::optional(pass));
    EXPECT_TRUE(controller->reEnableTap());
    EXPECT_TRUE(log.contains("Event tap re-enabled"));
    EXPECT_EQ(tap()->deliver(auxDown(0)), std::optional(swallow));
}

class FailingPlacements : public ControllerFixture {
protected:
    // Refuses both placements, so the fallback fails as well.
    FailingPlacements() : ControllerFixture({TapPlacement::hid, TapPlacement::session}) {}
};

TEST_F(FailingPlacements, BothFailLogsEachThenThrows) {
    WexTesting::LogLines log;
    try {
        controller->installTap();
        // Without this, an install that throws nothing would get past the checks in the catch
        // block.
        FAIL() << "installTap succeeded";
    } catch (const InstallError& error) {
        EXPECT_EQ(error.errorDescription(), "CGEvent.tapCreate returned nil (missing Accessibility permission?)");
        EXPECT_EQ(error.code(), InstallError::Code::tapCreationFailed);
    }
    const auto lines = log.lines();
    const auto hid = std::find(lines.begin(), lines.end(), "Failed to create HID event tap");
    const auto session = std::find(lines.begin(), lines.end(), "Failed to create session event tap");
    // Both lines must be found before their positions are compared, since end() would sort after
    // any real line.
    ASSERT_NE(hid, lines.end());
    ASSERT_NE(session, lines.end());
    // HID is tried first and session second, and each failure has its own line.
    EXPECT_LT(hid, session);
    EXPECT_FALSE(controller->hasTap());
    EXPECT_FALSE(log.contains("Event tap installed"));
}

class ManualClockController : public ControllerFixture {
protected:
    ManualClockController() : ControllerFixture({}, clockHandle()) {}
    // Static, because the constructor needs the clock before the base class exists. The
    // function-local object also gives the fixture's controller and the one in the test the same
    // clock.
    static platform::dispatch::ManualClock& manualClock() {
        static platform::dispatch::ManualClock clock;
        return clock;
    }
    static platform::dispatch::Clock clockHandle() { return manualClock(); }
};

// Holds the callback open in the middle of a press and moves the clock by hand, so the elapsed
// time is exact and needs no real waiting.
TEST_F(ManualClockController, ElapsedTimeCountsOnlyWhileTheCallbackRuns) {
    EXPECT_EQ(controller->callbackElapsedTime(), std::nullopt);
    // Two signals in opposite directions: entered tells the test that the handler is running,
    // release lets the handler return.
    std::promise<void> entered;
    std::promise<void> release;
    auto released = release.get_future().share();
    bool first = true;
    // The handler blocks the first press until the test lets it go.
    auto blocking = KeyInterceptorController::create(
        factory,
        [&](const Press&) {
            // exchange returns the old value: the first press gets true and goes on to block,
            // later ones get false and return. A second set_value on entered would throw.
            if (!std::exchange(first, false)) return;
            entered.set_value();
            released.wait();
        },
        manualClock());
    blocking->setHostConnected(true);
    blocking->setInterceptedKeyTypes({0});
    blocking->installTap();
    // Posted rather than delivered: deliver hands back a verdict, which cannot exist while the
    // handler is blocked.
    tap()->post(auxDown(0));
    // The clock must not move before the callback has started, or the advance would not count
    // towards its elapsed time.
    entered.get_future().wait();
    manualClock().advance(std::chrono::milliseconds(1250));
    // 1250 milliseconds read as 1.25 seconds. Should no callback be running, value_or gives -1 and
    // the check fails.
    EXPECT_DOUBLE_EQ(blocking->callbackElapsedTime().value_or(-1), 1.25);
    release.set_value();
    // Swallowed as the partner of the press that was held; with both events handled, no elapsed
    // time is left to report.
    EXPECT_EQ(tap()->deliver(auxUp(0)), std::optional(swallow));
    EXPECT_EQ(blocking->callbackElapsedTime(), std::nullopt);
    // The fixture's destructor removes only its own controller's tap. This one goes here, while
    // the promises its handler refers to still exist.
    blocking->removeTap();
}

} // namespace
} // namespace KeyInterceptor

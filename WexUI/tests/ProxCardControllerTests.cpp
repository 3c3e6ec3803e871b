// The proximity card's controller: which changes of a live device show it,
// what it shows, when it hides (time on a manual clock, a click, the device
// going), the "ShowProxCard" and status-window requests, and the status
// window's link through the helper's device actions.

#include "WexUI/Cards/ProxCardController.hpp"
#include "WexUI/Coordinator/HelperDeviceActions.hpp"
#include "WexUI/DeviceActions/WidgetDeepLinkHandler.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <gtest/gtest.h>

#include <map>

namespace WexUI {
namespace {

using namespace std::chrono_literals;
using WexCore::ProxCardAppearance;
using WexFoundation::Battery;
using WexFoundation::BudState;
using WexFoundation::ChargingCase;
using WexFoundation::Device;

// A paired headset with both buds in its case, the lid open or closed.
Device headset(bool lidOpen, std::string id = "A1") {
    // The batteries list the case first, then left and right, each with its own level, so a test
    // can tell the card's order from the device's. The lid flag goes in negated: headset(true)
    // passes false as the last ChargingCase argument.
    return Device{
        .id = std::move(id),
        .marketingName = "ZorPods",
        .name = "Ann's ZorPods",
        .model = "Device1,8206",
        .batteries = {Battery(Battery::Position::chargingCase, 0.4, false), Battery(Battery::Position::leftBud, 0.8, true),
                      Battery(Battery::Position::rightBud, 0.75, false)},
        .chargingCase = ChargingCase(1, ChargingCase::LEDColor::green, ChargingCase::LEDStatus::on, !lidOpen),
        .isPaired = true,
        ._inCaseState = std::set<BudState>{BudState::left, BudState::right},
    };
}

// What the card was asked to do, in order, and the last click handler.
class RecordingPresenter final : public ProxCardPresenter {
public:
    // An update of a visible card arrives through this same call, so it is logged as one more
    // "show". The newest content and click handler replace the earlier ones.
    void show(const ProxCardContent& content, std::function<void()> clicked) override {
        events.push_back("show " + content.deviceID);
        shown = content;
        click = std::move(clicked);
    }
    // Clearing the content lets a test read `shown` as "the card is up". The click handler stays,
    // as nothing here resets it.
    void hide() override {
        events.push_back("hide");
        shown.reset();
    }

    std::vector<std::string> events;
    std::optional<ProxCardContent> shown;
    std::function<void()> click;
};

// Joins a real controller to a recording presenter, with time moved by hand. The controller's work
// runs on the queue, so a test that calls it directly must settle() before it looks at the
// presenter; change() and advance() do that themselves.
class ProxCard : public ::testing::Test {
protected:
    // Runs what the controller queued.
    void settle() { queue.sync([] {}); }
    // Hands the controller both snapshots and waits for the result. `live` is not touched, so
    // showDevice("A1") still finds the open-lid headset whatever was passed here.
    void change(std::optional<Device> previous, std::optional<Device> current) {
        card->deviceChanged(std::move(previous), std::move(current));
        settle();
    }
    // Draining the queue after moving the clock lets work that has just come due run before the
    // next expectation.
    void advance(platform::dispatch::Clock::Duration duration) {
        clock.advance(duration);
        settle();
    }

    // Declared before the queue, which keeps a pointer to it, and the queue before the card, which
    // is built on it. Members are destroyed in reverse, so the clock outlives its users.
    platform::dispatch::ManualClock clock;
    platform::dispatch::DispatchQueue queue{"card", {.clock = &clock}};
    ProxCardPreferences preferences{};
    // A1 is the one live device, which makes any other id, such as B2, an unknown one for
    // showDevice().
    std::map<std::string, Device> live{{"A1", headset(true)}};
    std::optional<Device> nearest{};
    std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>();
    // The hooks capture `this` and read the members when called, so a test can change
    // `preferences`, `live` or `nearest` after the controller is built. The "Shown " prefix proves
    // that a name came through the displayName hook and not straight from the device.
    std::shared_ptr<ProxCardController> card = ProxCardController::make(
        queue, presenter,
        {
            .preferences = [this] { return preferences; },
            .isStandaloneChargingCase = [](const Device& device) { return device.model == "Case1,1"; },
            .displayName = [](const Device& device) { return "Shown " + device.defaultDisplayName(); },
            .liveDevice = [this](const std::string& id) {
                const auto found = live.find(id);
                // The found device is copied into the optional, so the caller holds a snapshot and
                // not a reference into the map.
                return found == live.end() ? std::nullopt : std::optional(found->second);
            },
            .nearestDevice = [this] { return nearest; },
        });
};

TEST_F(ProxCard, ACaseOpenedNearbyForTheUsersHeadsetShowsTheCardAsThePreferencesSay) {
    // Takes the device by value and returns the changed copy, so calls can be nested to stack
    // changes.
    const auto with = [](Device device, auto change) {
        change(device);
        return device;
    };
    const auto oneBudIn = [](Device& d) { d._inCaseState = std::set<BudState>{BudState::left}; };
    // Replaces the whole in-case set with an empty one. Where a row combines this with oneBudIn,
    // oneBudIn must be applied last, or its single bud would be wiped out again.
    const auto standaloneCase = [](Device& d) {
        d.model = "Case1,1";
        d.batteries = {Battery(Battery::Position::chargingCase, 0.5, false)};
        d._inCaseState = std::set<BudState>{};
    };
    struct Case {
        const char* what;
        std::optional<Device> previous;
        Device current;
        ProxCardPreferences preferences;
        bool shows;
    };
    const ProxCardPreferences defaults{};
    // Names the one switch that differs; the remaining preferences keep their defaults, so a
    // different result can be put down to that switch.
    const ProxCardPreferences singleBud{.allowSingleBudTrigger = true};
    const ProxCardPreferences noStandaloneCase{.standaloneChargingCaseTrigger = false};
    // Rows come in pairs that differ in one respect: a single bud is refused by default and
    // accepted with the switch on, and a standalone case is accepted by default and refused with
    // its switch off. The plain headset has no distance set and still shows, as does a near one,
    // while a far one does not.
    const Case cases[] = {
        {"the lid opens", headset(false), headset(true), defaults, true},
        {"first seen with the lid open", std::nullopt, headset(true), defaults, true},
        {"a repeated advertisement of the open lid", headset(true), headset(true), defaults, false},
        {"the lid closes", headset(true), headset(false), defaults, false},
        {"no case at all", std::nullopt, with(headset(true), [](Device& d) { d.chargingCase.reset(); }), defaults, false},
        {"a smart case's lid opens", with(headset(false), [](Device& d) {
             // The ordinary case is removed from both snapshots, so the lid state can come from
             // the smart case alone.
             d.chargingCase.reset();
             d.smartChargingCase = WexFoundation::SmartChargingCase{.lidClosed = true};
         }),
         with(headset(true), [](Device& d) {
             d.chargingCase.reset();
             d.smartChargingCase = WexFoundation::SmartChargingCase{.lidClosed = false};
         }),
         defaults, true},
        {"a single bud in the case", headset(false), with(headset(true), oneBudIn), defaults, false},
        {"a single bud, allowed", headset(false), with(headset(true), oneBudIn), singleBud, true},
        {"a standalone charging case", headset(false), with(headset(true), standaloneCase), defaults, true},
        {"a standalone charging case, switched off", headset(false), with(headset(true), standaloneCase), noStandaloneCase, false},
        {"the single-bud switch off leaves a standalone case alone", headset(false),
         with(with(headset(true), standaloneCase), oneBudIn), defaults, true},
        {"another user's headset", headset(false), with(headset(true), [](Device& d) { d.isPaired = false; }), defaults, false},
        {"relayed by another computer", headset(false),
         with(headset(true), [](Device& d) { d.source = WexFoundation::DeviceSource::nearbyHost("host"); }), defaults, false},
        {"far away", headset(false), with(headset(true), [](Device& d) { d.distance = WexFoundation::Distance::far; }), defaults,
         false},
        {"near", headset(false), with(headset(true), [](Device& d) { d.distance = WexFoundation::Distance::near; }), defaults,
         true},
        {"not a headset", headset(false), with(headset(true), [](Device& d) { d.kind = WexFoundation::DeviceKind::mobile; }),
         defaults, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one controller, so a card left up by the row before must go first. Its
        // "hide" has to be logged before the log is cleared, hence the settle() in between;
        // otherwise it would be counted against this row.
        card->dismiss();
        settle();
        presenter->events.clear();
        // Must be set before the change is delivered, because the controller asks for the
        // preferences through its hook.
        preferences = c.preferences;
        change(c.previous, c.current);
        // Compares the whole log, so a second "show" or a stray "hide" fails the row as well as a
        // missing card.
        EXPECT_EQ(presenter->events, c.shows ? std::vector<std::string>{"show A1"} : std::vector<std::string>{});
    }
}

TEST_F(ProxCard, TheCardShowsTheDisplayNameTheBatteriesInOrderAndTheAppearance) {
    preferences.appearance = ProxCardAppearance::dark;
    auto device = headset(true);
    // A fourth battery, added at the end, for a position that has no letter on the card.
    device.batteries.push_back(Battery(Battery::Position::main, 0.3, false));
    change(headset(false), device);
    // Stops the test here if no card came up, since the next line dereferences the optional.
    ASSERT_TRUE(presenter->shown);
    const auto& shown = *presenter->shown;
    EXPECT_EQ(shown.name, "Shown Ann's ZorPods");
    EXPECT_EQ(shown.appearance, ProxCardAppearance::dark);
    EXPECT_EQ(shown.artwork, DeviceAssetSelector::make(device));
    using P = Battery::Position;
    using WexFoundation::LocalizedStrings;
    // The device lists case, left, right, main; the card is expected to list left, right, case,
    // main. The main battery carries an empty label, and the levels and charging flags pass
    // through unchanged.
    EXPECT_EQ(shown.batteries,
              (std::vector<ProxCardBattery>{{P::leftBud, LocalizedStrings::loc_DevicePartLeftSingleLetter(), 0.8, true},
                                            {P::rightBud, LocalizedStrings::loc_DevicePartRightSingleLetter(), 0.75, false},
                                            {P::chargingCase, LocalizedStrings::loc_DevicePartChargingCaseSingleLetter(), 0.4, false},
                                            {P::main, "", 0.3, false}}));
}

TEST_F(ProxCard, AnOpenLidShowsOnceUntilItClosesAndOpensAgain) {
    change(headset(false), headset(true));
    card->dismiss();
    // The lid is open on both sides, so there is no opening to react to. The next change differs
    // in signal strength alone and must be just as quiet.
    change(headset(true), headset(true));
    auto moved = headset(true);
    moved.smoothedRSSI = -40;
    change(headset(true), moved);
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show A1", "hide"})) << "a dismissed card stays down";
    // Closing the lid and opening it again makes a new opening, which brings the card back
    // although it was dismissed before.
    change(moved, headset(false));
    change(headset(false), headset(true));
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show A1", "hide", "show A1"}));
}

TEST_F(ProxCard, ItHidesAfterItsTimeAndChangesOfItsDeviceUpdateItWithoutRestartingTheTime) {
    change(headset(false), headset(true));
    // The card stays for five seconds. Three pass here, the update follows, and 1999 ms more make
    // 4.999 s with the card still up; the last millisecond hides it. Had the update restarted the
    // time, the card would have stayed until 8 s.
    advance(3s);
    auto charged = headset(true);
    charged.updateBattery(Battery::Position::rightBud, Battery(Battery::Position::rightBud, 0.9, true));
    change(headset(true), charged);
    ASSERT_TRUE(presenter->shown);
    // Index 1 is the right bud, because the card puts left before right and the case after both.
    EXPECT_EQ(presenter->shown->batteries[1].level, 0.9);
    EXPECT_TRUE(presenter->shown->batteries[1].isCharging);
    auto louder = charged;
    // Signal strength is not part of the card's content, so this change must not add a third
    // "show".
    louder.smoothedRSSI = -30;
    change(charged, louder);
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show A1", "show A1"})) << "only a change the card shows reaches it";
    advance(1999ms);
    EXPECT_TRUE(presenter->shown);
    advance(1ms);
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show A1", "show A1", "hide"}));

    // A new show starts the time again; changes of a hidden card's device show nothing.
    change(charged, headset(false));
    change(headset(false), headset(true));
    advance(4s);
    // An empty result means success; a refusal would carry its reason. The call comes 4 s into the
    // first show.
    ASSERT_TRUE(card->showDevice("A1") == std::nullopt);
    settle();
    // Eight seconds after the first show but four after the second, so the card is still up only
    // if the second began a new five seconds.
    advance(4s);
    EXPECT_TRUE(presenter->shown) << "the second show restarted the time";
    advance(1s);
    EXPECT_FALSE(presenter->shown);
}

TEST_F(ProxCard, AClickOrTheDeviceGoingHidesTheCard) {
    change(headset(false), headset(true));
    // Calling an empty std::function throws, so the test stops here if no handler was handed over.
    ASSERT_TRUE(presenter->click);
    presenter->click();
    settle();
    EXPECT_FALSE(presenter->shown);

    // The closed lid in the previous snapshot is enough for a new show; no separate closing has to
    // be reported after the click.
    change(headset(false), headset(true));
    // A missing current device means that it went away. The id B2 does not match the card's A1, so
    // the card stays.
    change(headset(true, "B2"), std::nullopt);
    EXPECT_TRUE(presenter->shown) << "another device going leaves the card";
    change(headset(true), std::nullopt);
    EXPECT_FALSE(presenter->shown);
    // Twice the card's five seconds, so a timer left over from either show would have come due and
    // logged another "hide".
    advance(10s);
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show A1", "hide", "show A1", "hide"}))
        << "the time of a hidden card hides nothing more";
}

TEST_F(ProxCard, ShowProxCardShowsTheNearestDeviceAndTheStatusWindowTheNamedOne) {
    // With `nearest` empty there is nothing to show, which is answered with false; showDevice()
    // answers with a text instead.
    EXPECT_FALSE(card->showNearest());
    EXPECT_EQ(card->showDevice("B2"), "No live device has the id B2");
    settle();
    EXPECT_TRUE(presenter->events.empty());

    // N1 is not in `live`, so this card comes from the nearestDevice hook. Its lid is closed,
    // which would keep a card from a device change away.
    nearest = headset(false, "N1");
    EXPECT_TRUE(card->showNearest());
    settle();
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show N1"})) << "no open lid needed";
    EXPECT_EQ(card->showDevice("A1"), std::nullopt);
    settle();
    // The second request replaces the card directly, with no "hide" between the two.
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show N1", "show A1"}));
}

// The status window's link, as the helper's link member hands it on: the
// card shows the link's device, and an unknown device is the link's failure.
TEST_F(ProxCard, TheStatusWindowLinkShowsTheCardThroughTheDeviceActions) {
    auto options = HelperDeviceActions::Options{};
    // Turns the controller's answer round: showDevice() returns a reason on failure and nothing on
    // success, while the action returns an error or an empty outcome.
    options.showStatusWindow = [this](const std::string& id) -> WexBase::Outcome<void> {
        if (auto reason = card->showDevice(id)) return DeviceActionsDomain::error(DeviceActionsDomain::Code::noDevice, *reason);
        return {};
    };
    const auto actions = HelperDeviceActions::make(std::move(options));
    std::vector<std::optional<std::string>> answers;
    // The lambda refers to `actions` and `answers`, so both are declared before the handler and
    // outlive it.
    WidgetDeepLinkHandler links({.perform = [&](const WUIWidgetDeepLink& link) {
        actions->performWidgetAction(link, [&](WexBase::Outcome<void> outcome) {
            // error() is a pointer that is null on success; the answer is then stored as nullopt,
            // so both results fit in one list.
            answers.push_back(outcome.error() ? std::optional(outcome.error()->errorDescription()) : std::nullopt);
        });
    }});
    // A peer with nothing filled in is enough, since this link does not depend on who sent it.
    platform::xpc::XPCPeer sender;
    links.handle("wexlo://showStatusWindow?id=A1", sender);
    links.handle("wexlo://showStatusWindow?id=B2", sender);
    settle();
    // The unknown device's reason reaches the link's sender side word for word, and the log below
    // shows that it left A1's card alone.
    EXPECT_EQ(answers, (std::vector<std::optional<std::string>>{std::nullopt, "No live device has the id B2"}));
    EXPECT_EQ(presenter->events, (std::vector<std::string>{"show A1"}));
    ASSERT_TRUE(presenter->shown);
    EXPECT_EQ(presenter->shown->name, "Shown Ann's ZorPods");

    // Without a card, the helper's actions answer that they show none.
    WexBase::Outcome<void> outcome;
    HelperDeviceActions::make({})->performWidgetAction(WUIWidgetDeepLink::showStatusWindow("A1"),
                                                       [&](WexBase::Outcome<void> answer) { outcome = answer; });
    // Stops before the null pointer would be dereferenced if the action had succeeded.
    ASSERT_NE(outcome.error(), nullptr);
    EXPECT_EQ(outcome.error()->errorDescription(), "This helper does not show status windows");
}

} // namespace
} // namespace WexUI

// The Mac pairing step's view offscreen: the status block of each phase
// (pictures), the code line, "Success" only while paired, discovery while
// shown, and the request alerts through the scripted presenter.

#include "MacPairingTestSupport.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/DeviceEnrollmentPairMacDeviceStepViewModel.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

namespace {

using namespace MacPairingTesting;
using Wexlo::DeviceEnrollmentPairMacDeviceStep;
using Wexlo::DeviceEnrollmentPairMacDeviceStepViewModel;

// Shows the real QML view over the step's own controller, with manager, exchange and alerts still
// scripted. Everything runs on the process main queue, which the test thread drives, so tests here
// can read the controller directly. The provider behind picture() is shared by the whole process,
// so it is saved first and put back last.
class MacViewFixture : public ControllerFixture {
public:
    MacViewFixture() : ControllerFixture(platform::dispatch::mainQueue()) {
        // A fixed picture, so the pictures do not depend on the icon theme.
        savedPicture = DeviceEnrollmentPairMacDeviceStepViewModel::picture();
        // The two arguments are ignored on purpose: each peer gets the same 64 by 64 square, so
        // golden images differ only by what the phase changes.
        DeviceEnrollmentPairMacDeviceStepViewModel::picture() = [](const std::string&, const std::optional<std::string>&) {
            QImage picture(64, 64, QImage::Format_ARGB32);
            picture.fill(QColor("#5e5ce6"));
            return picture;
        };
        // The base constructor has already made a controller. It is dropped so that `controller`
        // can point to the one inside the step, and the inherited event helpers and the view then
        // work on the same object.
        controller.reset();
        step = std::make_shared<DeviceEnrollmentPairMacDeviceStep>(std::make_shared<Wexlo::DeviceEnrollmentServices>(), collaborators());
        controller = step->pairingController();
    }
    ~MacViewFixture() override {
        // The view goes first because its QML context holds a plain pointer to the model. The
        // model was built on the step, so the step goes after it. The base destructor then drops
        // `controller` and waits for the teardown.
        view.reset();
        // The scene graph hands the picture's texture to deleteLater().
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        model.reset();
        step.reset();
        DeviceEnrollmentPairMacDeviceStepViewModel::picture() = savedPicture;
    }

    void show() {
        // Each call makes a new model and destroys the one before. A test that shows the view more
        // than once must reset `view` in between, or the old scene would still be bound to the
        // destroyed model.
        model = std::make_unique<DeviceEnrollmentPairMacDeviceStepViewModel>(step, alerts);
        view = WexTesting::showScene(
            "import QtQuick\nimport Wexlo.MacEnrollment\n"
            "DeviceEnrollmentPairMacDeviceStepView { objectName: 'stepView'; model: stepModel; transitionDuration: 0 }\n",
            QSize(460, 380), [&](QQmlEngine& engine) {
                // The scene text imports Wexlo.MacEnrollment and reads stepModel, so the engine
                // needs both from this callback.
                Wexlo::addMacEnrollmentViews(engine);
                engine.rootContext()->setContextProperty("stepModel", model.get());
            });
        ASSERT_TRUE(view);
    }

    // A missing item and a hidden one both give an empty string. That is why a row can expect ""
    // for the code line when the view hides it.
    QString shown(const char* name) {
        auto* item = WexTesting::find<QQuickItem>(view->rootObject(), name);
        return item && item->isVisible() ? item->property("text").toString() : QString();
    }
    // Waits until the view shows `title`.
    bool showsTitle(const QString& title) {
        return WexTesting::waitFor([&] { return shown("statusTitle") == title; });
    }

    // One presenter for the whole test: show() hands it to each model, and the enrollment screen
    // test puts it into the services, so openCount() covers the alerts from either path.
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::shared_ptr<DeviceEnrollmentPairMacDeviceStep> step;
    std::unique_ptr<DeviceEnrollmentPairMacDeviceStepViewModel> model;
    std::unique_ptr<QQuickView> view;
    DeviceEnrollmentPairMacDeviceStepViewModel::Picture savedPicture;
};

// One phase of the status block. `events` brings the controller there through the base fixture's
// helpers, and the rest is what the view must then show. `mark` is the object name of the one
// visible mark, or "" when neither shows. `picture` names the golden image and, without its
// dashes, the test.
struct StatusRow {
    const char* picture;
    std::function<void(ControllerFixture&)> events;
    const char* title;
    const char* message;
    const char* mark;
    const char* code;
};
// GoogleTest finds this by argument lookup and prints the row's name in messages; otherwise it
// would dump the struct's raw bytes.
void PrintTo(const StatusRow& row, std::ostream* out) { *out << row.picture; }

// Takes WithParamInterface rather than TestWithParam, because the fixture already derives from
// ::testing::Test and a second Test base would be ambiguous.
class MacStatusRows : public MacViewFixture, public ::testing::WithParamInterface<StatusRow> {};

TEST_P(MacStatusRows, StatusBlockShowsThePhase) {
    const auto& row = GetParam();
    show();
    row.events(*this);
    // The title is waited for first because the checks after it read the view just once. On a
    // timeout the message prints the title that was showing instead.
    ASSERT_TRUE(showsTitle(row.title)) << shown("statusTitle").toStdString();
    EXPECT_EQ(shown("statusMessage"), row.message);
    EXPECT_EQ(shown("statusCode"), row.code);
    // Both marks are checked in each row, so a leftover one is caught too. For "mac-rejected-here"
    // statusXmark must be visible and statusProgress hidden; for "mac-found" the mark is "" and
    // both must be hidden.
    for (const char* mark : {"statusProgress", "statusXmark"}) {
        const bool expected = std::string(row.mark) == mark;
        EXPECT_EQ(WexTesting::find<QQuickItem>(view->rootObject(), mark)->isVisible(), expected) << mark;
    }
    // The slot keeps its height of 18 even in rows where neither mark is visible, so the texts do
    // not move when the phase changes.
    EXPECT_EQ(WexTesting::find<QQuickItem>(view->rootObject(), "statusMark")->height(), 18);
    // "Success" exactly while paired.
    const bool paired = std::string(row.picture) == "mac-paired";
    EXPECT_EQ(WexTesting::find<QQuickItem>(view->rootObject(), "animationPackage")->state(), paired ? "Success" : "");
    WexTesting::expectPlainTextOnly(view->rootObject());
    // Peer names come from outside: markup in them shows as typed.
    WexTesting::expectMatchesGolden(WexTesting::grab(view->rootObject(), {460, 380}), row.picture);
}

// The mac-found row expects the tags literally in the title, which fails if the text is ever
// rendered as rich text.
const Peer tagged{.buildNumber = 7, .id = "MAC-T", .name = "<b>Bold</b> Mac", .model = "Mac14,2"};

// clang-format off
INSTANTIATE_TEST_SUITE_P(MacEnrollmentViews, MacStatusRows, ::testing::Values(
    StatusRow{"mac-searching", [](auto&) {}, "Looking for computers...", "Click Pair on one computer, then Accept on the other.", "statusProgress", ""},
    StatusRow{"mac-found", [](auto& f) { f.found(tagged); }, "Found \"<b>Bold</b> Mac\"", "Click Pair on one computer, then Accept on the other.", "", ""},
    StatusRow{"mac-pairing", [](auto& f) { f.found(alpha); f.pair(); f.code("MAC-A", "482913"); }, "Pairing Alpha...",
              "Waiting for the other computer to accept the pairing request", "statusProgress", "Code: 482913. Check that the other computer shows the same code."},
    StatusRow{"mac-request", [](auto& f) { f.code("MAC-B", "105277", "INV-9"); f.invitation("INV-9", beta); }, "Pairing Requested",
              "Respond to the confirmation prompt to continue", "statusProgress", "Code: 105277. Check that the other computer shows the same code."},
    StatusRow{"mac-paired", [](auto& f) { f.found(alpha); f.pair(); f.code("MAC-A", "482913"); f.remoteAcceptance("INV-1", alpha); }, "Paired!",
              "\"Alpha\" is paired with this computer", "", ""},
    StatusRow{"mac-rejected-here", [](auto& f) { f.invitation("INV-9", beta); f.respond(Response::reject); }, "Pairing Rejected",
              "Pairing request rejected. If this was a mistake, you can try pairing again.", "statusXmark", ""},
    StatusRow{"mac-rejected-there", [](auto& f) { f.found(alpha); f.pair(); f.remoteRejection("INV-1", alpha); }, "Pairing Rejected",
              "\"Alpha\" rejected the pairing request. You can try pairing again.", "statusXmark", ""},
    StatusRow{"mac-failed", [](auto& f) { f.transportFailure(Failure::localNetworkUnavailable()); }, "Pairing Failed",
              "Pairing failed with the following error:\n\nWexlo could not reach the Avahi mDNS service to look for other computers. Make sure avahi-daemon is running, then try again.",
              "statusXmark", ""}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so
        // "mac-rejected-here" becomes "macrejectedhere". Names must still be unique once the
        // dashes are gone.
        std::string name = info.param.picture;
        std::erase(name, '-');
        return name;
    });
// clang-format on

class MacEnrollmentViewTest : public MacViewFixture {};

TEST_F(MacEnrollmentViewTest, ShowingStartsDiscoveryAndSwitchesHostSwapOnLeavingStopsIt) {
    show();
    EXPECT_TRUE(controller->isActive());
    EXPECT_TRUE(multiHostOn);
    EXPECT_EQ(manager.activations, 1);
    view.reset();
    EXPECT_FALSE(controller->isActive());
    // Exactly one invalidation, and without a reason. A second call, or one with a text, would
    // fail the comparison.
    EXPECT_EQ(manager.invalidations, std::vector<std::optional<std::string>>{std::nullopt});
    // Leaving the view does not switch it off again: the collaborators only have a call for
    // switching it on.
    EXPECT_TRUE(multiHostOn);
}

TEST_F(MacEnrollmentViewTest, RequestAlertNamesThePeerAndTheCodeAndReturnAccepts) {
    show();
    // The code arrives before the invitation, so it is already known when the alert's text is put
    // together.
    code("MAC-B", "105277", "INV-9");
    invitation("INV-9", beta);
    ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->openCount() == 1; }));
    const auto alert = alerts->presented().back();
    EXPECT_EQ(alert.messageText, "Pairing Requested");
    EXPECT_EQ(alert.informativeText, "\"Beta\" would like to access battery information for this computer and its connected peripherals.\n\n"
                                     "Code: 105277. Check that the other computer shows the same code.");
    EXPECT_EQ(alert.buttons, (std::vector<std::string>{"Accept", "Deny"}));
    // Index into the buttons above: 1 is Deny, so Escape never accepts.
    EXPECT_EQ(alert.escapeButton, 1u);
    EXPECT_FALSE(alert.iconData.empty());
    ASSERT_TRUE(alerts->answer(0)); // Return: the first button
    ASSERT_TRUE(WexTesting::waitFor([&] { return !replies.empty(); }));
    EXPECT_EQ(replies, std::vector<std::string>{"INV-9 accept"});
    // Accepting here is only half of the handshake. The phase stays at pairing until the other
    // computer's acceptance arrives, which this test does not send.
    EXPECT_EQ(describe(controller->phase()), "pairing MAC-B");
}

// Closing the alert without an answer is not a refusal: Deny sends "reject" and leaves a rejected
// phase, while a dismissed alert sends "dismiss" and returns to discovery.
TEST_F(MacEnrollmentViewTest, AlertEndingsMapToTheirResponses) {
    struct Case {
        std::function<void(platform::ui::ScriptedAlertPresenter&)> end;
        std::string reply;
        std::string phase;
    };
    for (const auto& [end, reply, phase] : std::vector<Case>{
             {[](auto& a) { a.answer(1); }, "INV-9 reject", "rejected MAC-B here"}, // Escape: Deny
             {[](auto& a) { a.dismissAll(); }, "INV-9 dismiss", "discovery"},
         }) {
        // Both rounds share one fixture. Without this, the wait for a reply below would end at
        // once on the reply of the round before.
        replies.clear();
        show();
        invitation("INV-9", beta);
        ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->openCount() == 1; }));
        end(*alerts);
        ASSERT_TRUE(WexTesting::waitFor([&] { return !replies.empty(); }));
        EXPECT_EQ(replies, std::vector<std::string>{reply});
        EXPECT_EQ(describe(controller->phase()), phase);
        // Ends discovery for this round and lets go of the model before the next show() replaces
        // it.
        view.reset();
    }
}

TEST_F(MacEnrollmentViewTest, SecondRequestWhileTheFirstAlertIsOpenGetsASecondAlertAndEachAnswerItsOwn) {
    show();
    invitation("INV-1", alpha);
    ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->openCount() == 1; }));
    invitation("INV-2", beta);
    ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->openCount() == 2; }));
    // Alerts are listed in the order they were presented, so index 1 is the one for INV-2.
    EXPECT_NE(alerts->presented()[1].informativeText.find("\"Beta\""), std::string::npos);
    // The same request again brings no new alert.
    found(alpha);
    // That no alert opens cannot be waited for, so pending events are run once to give an unwanted
    // one its chance before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(alerts->openCount(), 2u);
    ASSERT_TRUE(alerts->answer(0)); // the first alert answers the request it showed
    ASSERT_TRUE(WexTesting::waitFor([&] { return !replies.empty(); }));
    EXPECT_EQ(replies, std::vector<std::string>{"INV-1 accept"});
    // The exchange must be told the same invitation and peer as the reply. Had the answer gone to
    // the newer request, this would read "begin INV-2 MAC-B accept".
    ASSERT_EQ(exchange.calls.back(), "begin INV-1 MAC-A accept");
}

TEST_F(MacEnrollmentViewTest, EnrollmentScreenShowsTheMacViewWhileTheStepIsCurrent) {
    auto services = std::make_shared<Wexlo::DeviceEnrollmentServices>();
    services->alerts = alerts;
    // Hands the flow the fixture's own step, so the screen's view drives `controller` and the
    // event helpers still reach it.
    services->makePairMacDeviceStep = [this] { return step; };
    auto flow = onMain([&] { return Wexlo::DeviceEnrollmentFlow::make(services, main); });
    auto screen = std::make_unique<Wexlo::DeviceEnrollmentScreen>(Wexlo::DeviceEnrollmentScreen::Options{.steps = {.flow = flow}});
    screen->show();
    onMain([&] { flow->go(Wexlo::DeviceEnrollmentFlow::pairMacDeviceStepID()); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return WexTesting::findByName(screen->rootObject(), "macStepView") != nullptr; }));
    EXPECT_EQ(screen->stepKind(), "mac");
    // The view being in the tree does not yet mean that discovery has started, so this is a wait
    // of its own. Only then is the invitation sent.
    ASSERT_TRUE(WexTesting::waitFor([&] { return controller->isActive(); }));
    invitation("INV-9", beta);
    ASSERT_TRUE(WexTesting::waitFor([&] { return alerts->openCount() == 1; }));
    // Back to the chooser: the view goes and discovery stops.
    onMain([&] { flow->go(flow->steps().front()); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return screen->stepKind() == "intro"; }));
    EXPECT_FALSE(controller->isActive());
    // Closes whatever alert is still open before the screen goes.
    alerts->dismissAll();
    screen.reset();
    // Same reason as in the fixture's destructor: objects handed to deleteLater() must go now,
    // while what they use still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The flow was made on the main queue, and the test's reference to it is given up there too,
    // after the screen that was built with it.
    onMain([&] { flow.reset(); });
}

} // namespace

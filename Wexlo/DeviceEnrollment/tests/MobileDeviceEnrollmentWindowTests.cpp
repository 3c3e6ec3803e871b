// The mobile device steps in the enrollment window offscreen: the list
// before and after the helper's controller, devices plugged in and
// unplugged, a pick that pairs, and the pairing badge in every state on
// both sides of the version gate, with pictures.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentMobileViewModel.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairMobileDeviceStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentWindow.hpp"
#include "Wexlo/DeviceEnrollment/MobileDevicePairingStep.hpp"

#include "WexUI/TestSupport/FakeHelper.hpp"

#include "MobilePairingServiceFixture.hpp"

#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QPushButton>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QWindow>

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

namespace mobile_enrollment_window_tests {

using namespace WexIMDClient::Testing;
using namespace std::chrono_literals;
using Wexlo::DeviceEnrollmentFlow;
using Wexlo::DeviceEnrollmentScreen;
using Event = WexIMDClient::MobileDevicePairingSessionEvent;

// Shows the mobile list and pairing steps in a real enrollment window, drives them by clicks and
// device events, and compares pictures with stored ones. A small model of attached devices answers
// the service's list and info calls, while pair calls block until the test releases them, so each
// stage can be examined before the next begins. The test thread also drives the main queue through
// Qt's event loop, so it waits by polling conditions instead of blocking. A separate test renders
// the pairing badges on their own, once per platform level.
constexpr const char* kFirstPhone = "00008030-0000000000000001";
constexpr const char* kSecondPhone = "00008030-0000000000000002";

// Uses the process's main queue, which this test thread itself drives, and returns whatever the
// work returns.
template <class F>
auto onMain(F work) {
    return platform::dispatch::mainQueue().sync(std::move(work));
}

// Starts from the info of a paired phone and overrides name and state. In the list, state 4 reads
// "Paired" and 5 reads "Not Paired".
WexIMDClient::ReplyDictionary deviceInfo(const std::string& name, std::int64_t state) {
    auto info = pairedPhoneInfo();
    info["DeviceName"] = name;
    info["PairingState"] = state;
    info["WirelessBuddyID"] = EnrollmentTesting::kLocalBuddy;
    return info;
}

class MobileEnrollmentWindowTest : public ::testing::Test {
protected:
    MobileEnrollmentWindowTest() {
        client_->respond = [this](const ScriptedCall& call) { return reply(call); };
        // The endpoint and the services are in place before a flow is made, because the list asks
        // for its controller as soon as it appears.
        fake_->setMobileServiceEndpoint(platform::xpc::XPCEndpoint{":1.55", "/mobile"});
        // Alerts go to a scripted presenter, so an unexpected failure can't open a real dialog and
        // stall the run.
        services_->alerts = alerts_;
        services_->hasHelperConnection = [] { return true; };
        services_->createMobileDevicePairingController = Wexlo::pairingControllersThrough(helper_, service_.controllerOptions());
        services_->makePairMobileDeviceStep = Wexlo::DeviceEnrollmentPairMobileDeviceStep::maker(services_);
    }
    ~MobileEnrollmentWindowTest() override {
        // Comes first because a pair call may still be blocked in reply(). When a test stops early
        // nothing else would wake it, and it would be left waiting on members that are about to be
        // destroyed.
        releasePairing();
        window_.reset();
        flow_.reset();
        // The screen lets its step views go on the main queue: run that
        // before the collaborators they hold end.
        bool drained = false;
        // Queued behind whatever the screen has queued, so once it has run, the earlier items have
        // run too. The wait keeps the event loop turning, without which the queue would make no
        // progress.
        platform::dispatch::mainQueue().async([&] { drained = true; });
        EXPECT_TRUE(WexTesting::waitFor([&] { return drained; }));
    }

    Reply reply(const ScriptedCall& call) {
        // A unique_lock, because the pair branch waits on it: waiting gives up the mutex, so
        // attach(), releasePairing() and other calls can go on in the meantime.
        std::unique_lock lock(mutex_);
        if (call.kind == "list") {
            WexBase::Value::Array listed;
            // The map is ordered by UDID, so the reply lists the first phone before the second,
            // whatever order they were attached in.
            for (const auto& [udid, info] : attached_) {
                listed.emplace_back(WexIMDClient::ReplyDictionary{{"UDID", udid}, {"Connection", 1}});
            }
            return okReply({{"Devices", WexBase::Value(std::move(listed))}});
        }
        if (call.kind == "info") {
            const auto found = attached_.find(call.arguments.at(0));
            // A device unplugged between the list and this call answers as gone, as its absence
            // from the map requires.
            if (found == attached_.end()) return deviceGoneReply();
            // A copy, so the change to paired below affects the reply and not the stored device.
            auto info = found->second;
            // Once the device accepted, it reads as paired.
            if (pairingReleased_) info["PairingState"] = 4;
            return okReply(info);
        }
        if (call.kind == "pair") {
            // Held until the test lets the device answer.
            answered_.wait(lock, [&] { return pairingReleased_; });
            return pairingStateReply(4);
        }
        return okReply({});
    }

    // Changes only what the service will answer. A list that is already showing learns of it
    // through an event, which the test sends separately; attaching a known UDID replaces its info.
    void attach(const std::string& udid, const std::string& name, std::int64_t state) {
        const std::lock_guard lock(mutex_);
        attached_[udid] = deviceInfo(name, state);
    }
    void detach(const std::string& udid) {
        const std::lock_guard lock(mutex_);
        attached_.erase(udid);
    }
    // Can be called more than once, as the test and the destructor both do. The flag is never
    // cleared, so later pair calls are answered at once and info calls report state 4.
    void releasePairing() {
        const std::lock_guard lock(mutex_);
        pairingReleased_ = true;
        answered_.notify_all();
    }

    void openAtTheList() {
        flow_ = onMain([&] { return DeviceEnrollmentFlow::make(services_, platform::dispatch::mainQueue()); });
        // The platform level is fixed at 26.0, so the pictures don't depend on the system the test
        // runs on.
        window_ = std::make_unique<Wexlo::DeviceEnrollmentWindow>(flow_, [](const std::shared_ptr<DeviceEnrollmentFlow>& shown) {
            return new DeviceEnrollmentScreen({.steps = {.flow = shown}, .platformLevel = LodoFoundation::SoftwareVersion::literal("26.0")});
        });
        window_->show();
        // Pictures and clicks need a window that is really on screen, so the test waits for
        // exposure and not merely for show().
        ASSERT_TRUE(WexTesting::waitFor([&] { return window_->windowHandle() && window_->windowHandle()->isExposed(); }));
        ASSERT_TRUE(WexTesting::waitFor([&] { return showing("intro"); }));
        onMain([&] { flow_->go(DeviceEnrollmentFlow::pairMobileDeviceStepID()); });
        ASSERT_TRUE(WexTesting::waitFor([&] { return showing("mobileList"); }));
    }

    // The cast relies on the factory in openAtTheList(), which creates the content as this type;
    // call it only while that window exists.
    DeviceEnrollmentScreen& screen() const { return *static_cast<DeviceEnrollmentScreen*>(window_->content()); }
    QObject& mobile() const { return *screen().mobile(); }
    bool showing(const char* kind) const { return screen().stepKind() == kind; }
    QPushButton* button(const char* name) const { return window_->findChild<QPushButton*>(name); }
    QQuickItem* item(const QString& name) const { return WexTesting::find<QQuickItem>(screen().rootObject(), name); }
    // A fixed size, so that the stored pictures stay comparable.
    QImage picture() const { return WexTesting::grab(screen().rootObject(), QSize(460, 500)); }
    // Counts the rows in the model. listShows() checks the drawn list as well, because that can
    // lag behind while rows move in or out.
    int rowCount() const { return mobile().property("rows").toList().size(); }
    // The list shows `count` rows, each in place and fully drawn in, and no
    // row on its way out.
    bool listShows(int count) const {
        // Polled while the scene is still being built, so a missing item means "not yet" and not a
        // failure.
        if (!item("mobileListView") || rowCount() != count) return false;
        auto* list = WexTesting::find<QQuickItem>(item("mobileListView"), "mobileDeviceList");
        if (!list || list->property("count").toInt() != count) return false;
        // Starts below zero so that a first row at y 0 passes. Each later row must then lie
        // strictly lower than the one before, which rules out rows still stacked on each other.
        double previousY = -1;
        for (int index = 0; index < count; ++index) {
            auto* row = item(QString("mobileRow%1").arg(index));
            if (!row || row->opacity() != 1 || row->y() <= previousY) return false;
            previousY = row->y();
        }
        // Rows are named after their index, and one that has been removed but is still animating
        // out has index -1. As long as it is found, the list hasn't come to rest.
        return item("mobileRow-1") == nullptr;
    }

    EnrollmentTesting::MobilePairingService service_;
    std::shared_ptr<ScriptedServiceClient> client_ = service_.client;
    std::shared_ptr<WexUI::FakeHelper> fake_ = std::make_shared<WexUI::FakeHelper>();
    // Declared before the helper client that answers on it, so the queue is destroyed after the
    // client.
    platform::dispatch::DispatchQueue helperQueue_{"helperAnswers"};
    std::shared_ptr<WexUI::DeviceActionsClient> helper_ =
        std::make_shared<WexUI::DeviceActionsClient>(fake_, helperQueue_, WexUI::DeviceActionsClient::Options{});
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts_ = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::shared_ptr<Wexlo::DeviceEnrollmentServices> services_ = std::make_shared<Wexlo::DeviceEnrollmentServices>();
    std::shared_ptr<DeviceEnrollmentFlow> flow_;
    std::unique_ptr<Wexlo::DeviceEnrollmentWindow> window_;
    std::mutex mutex_;
    std::condition_variable answered_;
    // What the service currently sees as plugged in, by UDID; read and written under mutex_.
    std::map<std::string, WexIMDClient::ReplyDictionary> attached_;
    bool pairingReleased_ = false;
};

TEST_F(MobileEnrollmentWindowTest, TheListFollowsTheAttachedDevicesAndAPickPairs) {
    // Holds back the helper's answer so that the list without a controller can be examined at
    // leisure. It must be set before the list opens and asks.
    fake_->setAnswer(WexUI::FakeHelper::Answer::late);
    openAtTheList();
    // Until the helper answers: no rows, the accessory all the same.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        auto* hint = item("connectWithCable");
        return hint && hint->property("text").toString() == "Connect iPhone or iPad with a USB cable" && listShows(0);
    }));
    EXPECT_EQ(item("lookingForDevices")->property("text").toString(), "Looking for devices");
    EXPECT_EQ(button("tertiaryButton")->text(), "Back");
    // isVisibleTo() asks whether the button would show within the window, whatever the state of
    // the window itself.
    EXPECT_FALSE(button("defaultButton")->isVisibleTo(window_.get()));
    WexTesting::expectMatchesGolden(picture(), "mobile-list-empty");

    // The markup in the name is deliberate: it must appear letter by letter, which the row text
    // and the plain text check below confirm. Both devices are attached before the helper answers,
    // so the first list already holds them and no event is needed.
    attach(kFirstPhone, "<b>Kim</b>'s iPhone", 4);
    attach(kSecondPhone, "Work iPad", 5);
    // The request has to be with the helper before its held answers are released.
    ASSERT_EQ(fake_->calls().waitFor(1).size(), 1u);
    fake_->releaseLateAnswers();
    ASSERT_TRUE(WexTesting::waitFor([&] { return listShows(2); }));
    const auto rows = mobile().property("rows").toList();
    EXPECT_EQ(rows[0].toMap()["name"].toString(), "<b>Kim</b>'s iPhone");
    EXPECT_EQ(rows[0].toMap()["stateText"].toString(), "Paired") << "a paired phone stays listed";
    EXPECT_EQ(rows[1].toMap()["stateText"].toString(), "Not Paired");
    WexTesting::expectPlainTextOnly(window_.get());
    WexTesting::expectMatchesGolden(picture(), "mobile-list-two");

    // Unplugged and plugged in again: the row goes and comes back.
    ASSERT_TRUE(client_->waitForCalls("subscribe", 1));
    // The service's view changes before the event goes out, so anything asked in response already
    // finds the device gone. The event text begins with 2 for unplugging and with 1 for plugging
    // in.
    detach(kSecondPhone);
    client_->emitEvent(std::string("2,1,") + kSecondPhone);
    ASSERT_TRUE(WexTesting::waitFor([&] { return listShows(1); }));
    attach(kSecondPhone, "Work iPad", 5);
    client_->emitEvent(std::string("1,1,") + kSecondPhone);
    ASSERT_TRUE(WexTesting::waitFor([&] { return listShows(2); }));

    // A pick starts its pairing: first a spinner and no message, then the event.
    WexTesting::click(item("mobileRow1"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("mobilePairing"); }));
    // The list view goes in a later main-queue item, and this thread drives
    // that queue: wait while the event loop runs, never blocked on the client.
    ASSERT_TRUE(WexTesting::waitFor([&] { return client_->count("invalidate") >= 1; }))
        << "the list's controller was invalidated";
    // The pair call is still held, so the view stays in its first state for as long as needed.
    // Waiting for the icon to settle keeps a half-finished animation out of the picture.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        auto* icon = item("pairingIcon");
        return item("pairingProgress") && item("pairingProgress")->isVisible() && icon && icon->property("settled").toBool();
    }));
    EXPECT_FALSE(item("pairingMessage")->isVisible());
    EXPECT_TRUE(screen().accessoryView().isEmpty()) << "no accessory for the pairing step";
    WexTesting::expectMatchesGolden(picture(), "mobile-pairing-first");

    // Lets the blocked pair call return 4, and from now on info calls report the device as paired
    // as well.
    releasePairing();
    ASSERT_TRUE(WexTesting::waitFor([&] { return button("defaultButton")->isVisibleTo(window_.get()); }));
    EXPECT_EQ(button("defaultButton")->text(), "Finish");
    EXPECT_EQ(item("pairingTitle")->property("text").toString(), "Device Paired");
    // Row 1 is the second device, so its name has to travel from the list through the session into
    // the message.
    EXPECT_EQ(item("pairingMessage")->property("text").toString(), "Work iPad is paired with this computer");
    // This device was listed with state 5, not paired before, so its pairing counts as new and
    // earns confetti.
    EXPECT_TRUE(onMain([&] { return flow_->shouldThrowConfetti(); }));
    WexTesting::click(button("defaultButton"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return !window_->isVisible(); })) << "Finish ends the flow";
}

// Every badge, on both sides of the version gate, in one picture per side.
TEST(PairingMobileDeviceIconViewPictures, EachStateOnBothSidesOfTheVersionGate) {
    // The order is fixed by the lookups below, which count from zero: icon3 is locked and icon7 is
    // paired. A state added anywhere but at the end shifts them, and any addition changes the
    // width of the scene.
    const std::vector<std::optional<Event>> states{
        std::nullopt,
        Event{Event::WaitingForDialogResponse{}},
        Event{Event::Denied{}},
        Event{Event::Locked{}},
        Event{Event::Disconnected{}},
        Event{Event::EnablingWiFiConnection{}},
        Event{Event::PairingCompanion{}},
        Event{Event::Paired{.device = {.name = "Phone", .deviceClass = WexFoundation::MobileDeviceClass("iPhone")}}},
        Event{Event::Failure{}},
    };
    for (const char* level : {"15.0", "26.0"}) {
        SCOPED_TRACE(level);
        QVariantList badges;
        for (const auto& state : states) {
            // The badge is turned into a map because the scene reads it as plain properties of its
            // model data.
            badges.push_back(Wexlo::DeviceEnrollmentMobileViewModel::badgeMap(
                Wexlo::PairingMobileDeviceBadge::forState(state, LodoFoundation::SoftwareVersion::literal(level))));
        }
        // Nine badges of 64 with 4 between them and 4 at each side: 4 + 9 * 64 + 8 * 4 + 4 = 616,
        // which is 9 * 68 + 4. The height is 4 + 64 + 4 = 72. The scene counts as settled only
        // when all the icons exist and have settled.
        auto view = WexTesting::showScene(R"(
import QtQuick
import Wexlo.Ui
import Wexlo.DeviceEnrollment
Rectangle {
    color: Theme.windowBackground
    readonly property bool settled: {
        for (let i = 0; i < icons.count; ++i) if (!icons.itemAt(i) || !icons.itemAt(i).settled) return false
        return true
    }
    Row {
        x: 4; y: 4; spacing: 4
        Repeater {
            id: icons
            model: badges
            PairingMobileDeviceIconView { objectName: "icon" + index; size: 64; badge: modelData }
        }
    }
})",
                                          {9 * 68 + 4, 72}, [&](QQmlEngine& engine) {
                                              Wexlo::addDeviceEnrollmentViews(engine);
                                              // The Repeater takes its model from this name, so
                                              // the badges have to be put into the context of the
                                              // engine that loads the scene.
                                              engine.rootContext()->setContextProperty("badges", badges);
                                          });
        ASSERT_NE(view, nullptr);
        // A picture taken earlier could catch a shake, fade or drawing stroke halfway.
        ASSERT_TRUE(WexTesting::waitFor([&] { return view->rootObject()->property("settled").toBool(); }));
        // Paired: from 26.0 the badge fades out and the checkmark draws itself in.
        const bool drawsIn = std::string(level) == "26.0";
        auto* paired = WexTesting::find<QQuickItem>(view->rootObject(), "icon7");
        ASSERT_NE(paired, nullptr);
        EXPECT_EQ(WexTesting::find<QQuickItem>(paired, "badge")->opacity(), drawsIn ? 0 : 1);
        auto* checkmark = WexTesting::find<QQuickItem>(paired, "drawOnCheckmark");
        // Below the gate the checkmark item still exists but is hidden with its progress at 0, and
        // the ordinary badge shows the paired state.
        EXPECT_EQ(checkmark->isVisible(), drawsIn);
        EXPECT_EQ(checkmark->property("drawProgress").toDouble(), drawsIn ? 1 : 0);
        // The counterpart to paired: a state that isn't paired keeps its badge fully opaque and
        // its checkmark undrawn at both levels.
        auto* locked = WexTesting::find<QQuickItem>(view->rootObject(), "icon3");
        EXPECT_EQ(WexTesting::find<QQuickItem>(locked, "badge")->opacity(), 1);
        EXPECT_FALSE(WexTesting::find<QQuickItem>(locked, "drawOnCheckmark")->property("drawProgress").toDouble() > 0);
        // Each level has a picture of its own, pairing-badges-15.0 and pairing-badges-26.0,
        // grabbed at the exact size of the scene.
        WexTesting::expectMatchesGolden(WexTesting::grab(view->rootObject(), {9 * 68 + 4, 72}),
                                        std::string("pairing-badges-") + level);
    }
}

} // namespace mobile_enrollment_window_tests

// The enrollment window offscreen: from the chooser through each redirect
// and the removed devices, with a picture of each at 460 wide.

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIgnoredDevicesStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIntroStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentScreen.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentWindow.hpp"
#include "Wexlo/DeviceEnrollment/PairingSymbolItem.hpp"

#include "WexClassic/Host/BluetoothDeviceEnrollmentManager.hpp"
#include "platform/bluetooth/BluezObjectManager.hpp"
#include "platform/bluetooth/classic/ClassicBluetooth.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"

#include "testing/bluez/BluezFake.hpp"
#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QPushButton>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace {

using Wexlo::DeviceEnrollmentFlow;
using Wexlo::DeviceEnrollmentScreen;
using Wexlo::DeviceEnrollmentType;
using WexFoundation::DeviceDescription;
using WexFoundation::DeviceKind;

// Runs work on the main queue and hands back its result. sync() returns after the work has
// finished, so the lambdas passed here may capture locals by reference. The flow is created on
// this queue, and the tests make their later calls on it, such as go(), through this helper as
// well.
template <class F>
auto onMain(F work) {
    return platform::dispatch::mainQueue().sync(std::move(work));
}

// Builds the description of a removed device of the mobile kind. The id and both names vary
// between the tests, because the rows are ordered by name and a marketing name equal to the name
// gives no second line. Pass nullopt for a device without one.
DeviceDescription removedPhone(std::string id, std::string name, std::optional<std::string> marketingName) {
    DeviceDescription device;
    device.id = std::move(id);
    device.kind = DeviceKind::mobile;
    device.name = std::move(name);
    device.marketingName = std::move(marketingName);
    return device;
}

class DeviceEnrollmentWindowTest : public ::testing::Test {
protected:
    DeviceEnrollmentWindowTest() {
        services->alerts = alerts;
        // Stands in for a slow restore: the calling thread sleeps here until release() sets the
        // flag. The predicate covers spurious wake-ups and also a release that came first, in
        // which case the call returns at once.
        services->restoreMobileDevice = [this](const std::string&, const auto&) {
            std::unique_lock lock(mutex);
            answered.wait(lock, [&] { return released; });
        };
    }
    ~DeviceEnrollmentWindowTest() override {
        // A restore may still be waiting when a test ends early, so it is let go before anything
        // is torn down. The explicit resets matter too: members die in reverse order of
        // declaration, which would destroy the mutex and the condition variable before the window
        // and the flow.
        release();
        window.reset();
        flow.reset();
    }

    // Sets the flag under the lock so that a waiter cannot miss the change between testing it and
    // going to sleep. The flag is not cleared again, so calling this twice is harmless, as happens
    // when a test releases and the destructor follows.
    void release() {
        const std::lock_guard lock(mutex);
        released = true;
        answered.notify_all();
    }

    void open() {
        flow = onMain([&] { return DeviceEnrollmentFlow::make(services, platform::dispatch::mainQueue()); });
        // The window is given a factory and not a finished screen: it passes in the flow to show
        // and takes the new screen as its content. The options are copied first, so screenOptions
        // itself never holds the flow. Changes made to screenOptions after the factory has run
        // have no effect on the screen.
        window = std::make_unique<Wexlo::DeviceEnrollmentWindow>(flow, [this](const std::shared_ptr<DeviceEnrollmentFlow>& shown) {
            auto options = screenOptions;
            options.steps.flow = shown;
            return new DeviceEnrollmentScreen(std::move(options));
        });
        window->show();
        // Waits in two stages: the native window has to exist and be exposed before pictures and
        // clicks mean anything, and the chooser has to be the current step, because the tests
        // start from it.
        ASSERT_TRUE(WexTesting::waitFor([&] { return window->windowHandle() && window->windowHandle()->isExposed(); }));
        ASSERT_TRUE(WexTesting::waitFor([&] { return showing("intro"); }));
    }

    // The unchecked cast holds because the factory in open() returns this very type. Call it after
    // open(); before that there is no window to ask.
    DeviceEnrollmentScreen& screen() const { return *static_cast<DeviceEnrollmentScreen*>(window->content()); }
    bool showing(const char* kind) const { return screen().stepKind() == kind; }
    // Buttons are widgets and are searched for from the window, while the step's contents are Qt
    // Quick items found from the screen's root object by item(). Both lookups give null for
    // something that is not there yet, so the tests wait for an item before they use it.
    QPushButton* button(const char* name) const { return window->findChild<QPushButton*>(name); }
    QQuickItem* item(const QString& name) const { return WexTesting::find<QQuickItem>(screen().rootObject(), name); }
    QImage picture() const { return WexTesting::grab(screen().rootObject(), QSize(460, 500)); }
    // The rows are rebuilt when they change: waits until the last one is laid
    // out below the others and the row at `index` shows `secondLine`.
    bool rowsLaidOut(int index, const QString& secondLine) const {
        // The last index comes from the model: with three rows this looks up removedRow2. With no
        // rows the name becomes removedRow-1, nothing matches, and the result is false.
        auto* last = item(QString("removedRow%1").arg(screen().removedRows().size() - 1));
        auto* row = item(QString("removedRow%1").arg(index));
        auto* line = row ? WexTesting::find<QQuickItem>(row, "secondLine") : nullptr;
        // A row that has not been placed yet sits at y 0, so a positive y on the last one shows
        // that the column has been laid out. This needs at least two rows, as a single row would
        // stay at the top.
        return last && last->y() > 0 && line && line->property("text").toString() == secondLine;
    }

    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    std::shared_ptr<Wexlo::DeviceEnrollmentServices> services = std::make_shared<Wexlo::DeviceEnrollmentServices>();
    DeviceEnrollmentScreen::Options screenOptions;
    std::shared_ptr<DeviceEnrollmentFlow> flow;
    std::unique_ptr<Wexlo::DeviceEnrollmentWindow> window;
    std::mutex mutex;
    std::condition_variable answered;
    // Guarded by mutex. It starts false so that a restore blocks until the test has looked at the
    // window.
    bool released = false;
};

TEST_F(DeviceEnrollmentWindowTest, FromTheChooserThroughEachRedirect) {
    open();
    EXPECT_EQ(screen().width(), DeviceEnrollmentScreen::kWidth);
    EXPECT_GE(screen().minimumHeight(), 500);
    EXPECT_FALSE(button("defaultButton")->isVisibleTo(window.get())) << "the chooser has no default button";
    // Row 3 is the last of the four, so once it has moved below the top the rows above it can be
    // searched and the picture taken.
    ASSERT_TRUE(WexTesting::waitFor([&] { return item("typeRow3") && item("typeRow3")->y() > 0; }));
    // Each row shows its kind's own symbol.
    const char* symbols[] = {"audio-headphones", "phone", "computer", "input-mouse"};
    for (int row = 0; row < 4; ++row) {
        auto* symbol = WexTesting::find<QQuickItem>(item(QString("typeRow%1").arg(row)), "typeRowSymbol");
        ASSERT_NE(symbol, nullptr) << row;
        EXPECT_EQ(symbol->property("symbol").toString(), symbols[row]);
        // The name alone proves little, since a misspelt one would still be stored in the
        // property. This checks that artwork can be found under that name as well.
        EXPECT_FALSE(Wexlo::PairingSymbolItem::resourceOf(symbols[row]).isEmpty()) << symbols[row];
    }
    WexTesting::expectPlainTextOnly(window.get());
    WexTesting::expectMatchesGolden(picture(), "chooser");

    struct Case {
        int row;
        const char* kind;
        const char* golden;
        bool hint;
    };
    // Visits the first and the last row. The phone and computer rows are left alone, because their
    // steps come from makers in the services that this fixture does not set.
    for (const auto& c : {Case{0, "headsetRedirect", "headset-redirect", true}, Case{3, "accessoryRedirect", "accessory-redirect", false}}) {
        WexTesting::click(item(QString("typeRow%1").arg(c.row)));
        ASSERT_TRUE(WexTesting::waitFor([&] { return showing(c.kind); })) << c.kind;
        // The items may exist before their text has been wrapped and placed, which would spoil the
        // picture. A message higher than 40 and, where a hint is expected, a hint moved off the
        // top show that the layout has settled.
        ASSERT_TRUE(WexTesting::waitFor([&] {
            auto* message = item("redirectMessage");
            auto* hint = item("redirectHint");
            return message && hint && message->height() > 40 && (!c.hint || hint->y() > 0);
        }));
        // The hint item exists in both redirects and differs in visibility, so it can be used here
        // without a null check.
        EXPECT_EQ(item("redirectHint")->isVisible(), c.hint);
        EXPECT_EQ(button("defaultButton")->text(), "Open Bluetooth Settings");
        EXPECT_EQ(button("tertiaryButton")->text(), "Back");
        WexTesting::expectMatchesGolden(picture(), c.golden);
        WexTesting::click(button("tertiaryButton"));
        ASSERT_TRUE(WexTesting::waitFor([&] { return showing("intro"); }));
    }
}

// The pairing redirect lists the classic devices BlueZ has paired, as plain
// text, read again each time the step shows: a device paired meanwhile (in
// the desktop's settings) is there when the user comes back.
TEST_F(DeviceEnrollmentWindowTest, ThePairingRedirectListsThePairedDevices) {
    WexTesting::BluezFake bluez;
    bluez.addAdapter();
    // A device is added first and marked as paired by a separate property update. The mouse below
    // skips the update, so BlueZ knows two devices while the paired list has one.
    const auto pair = [&](const std::string& address, const std::string& alias) {
        bluez.update(bluez.addDevice(address, alias), "org.bluez.Device1", {{"Paired", sdbus::Variant(true)}});
    };
    pair("10:00:00:00:00:01", "Tom & <b>Jerry</b>'s Buds");
    bluez.addDevice("10:00:00:00:00:02", "Not Paired Mouse");
    const auto bluetooth =
        std::make_shared<platform::bluetooth::classic::BluezClassicBluetooth>(platform::bluetooth::BluezObjectManager::connect());
    // Waits until the Bluetooth client has seen the pairing before the window opens. A later
    // failure then points at the screen and not at a slow bus.
    ASSERT_TRUE(WexTesting::BluezFake::eventually([&] { return bluetooth->pairedDevices().size() == 1; }));
    services->pairedDevices = std::make_shared<WexClassic::BluetoothDeviceEnrollmentManager>(
        WexFoundation::DiskLog("org.wexlo.tests", "Enrollment"), bluetooth, platform::dispatch::mainQueue());
    open();
    // Compares names and order at two levels: the rows the screen holds and the text each item
    // shows. The items are created after the rows change, so a missing one counts as not yet and
    // the caller polls again.
    const auto listed = [&](const QStringList& names) {
        if (screen().pairedRows() != names) return false;
        for (int row = 0; row < names.size(); ++row) {
            auto* entry = item(QString("pairedDevice%1").arg(row));
            if (!entry || entry->property("text").toString() != names[row]) return false;
        }
        return item("pairedCaption") && item("pairedCaption")->isVisible();
    };

    WexTesting::click(item("typeRow3"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("accessoryRedirect"); }));
    ASSERT_TRUE(WexTesting::waitFor([&] { return listed({"Tom & <b>Jerry</b>'s Buds"}); })) << screen().pairedRows().join(", ").toStdString();
    EXPECT_EQ(item("pairedCaption")->property("text").toString(), "Paired");
    WexTesting::expectPlainTextOnly(window.get());

    // Pairs the keyboard while the accessory redirect is still showing, then goes back and enters
    // the other redirect. The new step must list both devices, which shows that the list was read
    // again and that both redirects list the same devices.
    pair("10:00:00:00:00:03", "Keyboard");
    ASSERT_TRUE(WexTesting::BluezFake::eventually([&] { return bluetooth->pairedDevices().size() == 2; }));
    WexTesting::click(button("tertiaryButton"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("intro"); }));
    WexTesting::click(item("typeRow0"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("headsetRedirect"); }));
    ASSERT_TRUE(WexTesting::waitFor([&] { return listed({"Tom & <b>Jerry</b>'s Buds", "Keyboard"}); }))
        << screen().pairedRows().join(", ").toStdString();
}

TEST_F(DeviceEnrollmentWindowTest, TheRemovedDevicesIdleAndRestoring) {
    open();
    const auto step = std::make_shared<Wexlo::DeviceEnrollmentIgnoredDevicesStep>(
        DeviceEnrollmentType::mobile(),
        std::vector<DeviceDescription>{removedPhone("B", "Phone 10", "iPhone"), removedPhone("A", "Phone 2", "Phone 2"),
                                       removedPhone("C", "<b>Watch</b>", std::nullopt)},
        services);
    onMain([&] { flow->go(step); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("removed"); }));
    ASSERT_TRUE(WexTesting::waitFor([&] { return rowsLaidOut(2, "iPhone"); }));
    EXPECT_TRUE(button("defaultButton")->isVisibleTo(window.get()));
    EXPECT_EQ(button("defaultButton")->text(), "Pair a New Device");
    WexTesting::expectPlainTextOnly(window.get());
    WexTesting::expectMatchesGolden(picture(), "removed-idle");

    // The step was given B, A, C but shows C, A, B, sorted by name. "Phone 2" stands before "Phone
    // 10" because the digits are compared as a number; comparing character by character would put
    // "Phone 10" first.
    EXPECT_EQ(screen().removedRows()[0].toMap()["name"].toString(), "<b>Watch</b>");
    EXPECT_EQ(screen().removedRows()[1].toMap()["name"].toString(), "Phone 2");
    EXPECT_EQ(screen().removedRows()[1].toMap()["secondLine"].toString(), "") << "a model name equal to the name";
    EXPECT_EQ(screen().removedRows()[2].toMap()["secondLine"].toString(), "iPhone");
    WexTesting::click(item("removedRow1"));   // "Phone 2": a phone, restored through the helper
    ASSERT_TRUE(WexTesting::waitFor([&] { return !screen().removedRowsEnabled(); }));
    EXPECT_EQ(screen().removedRows()[1].toMap()["secondLine"].toString(), QString::fromUtf8("Restoring\u2026"));
    // The model already says so, but the row items are rebuilt afterwards. Without this second
    // wait the next check and the picture could meet the old rows.
    ASSERT_TRUE(WexTesting::waitFor([&] { return rowsLaidOut(1, QString::fromUtf8("Restoring\u2026")); }));
    EXPECT_FALSE(item("removedRow2")->isEnabled());
    WexTesting::expectMatchesGolden(picture(), "removed-restoring");
    release();
    ASSERT_TRUE(WexTesting::waitFor([&] { return !window->isVisible(); })) << "the restore ends the flow";
}

TEST_F(DeviceEnrollmentWindowTest, ConfettiWhileTheFlowAsksForIt) {
    open();
    auto* confetti = item("confetti");
    ASSERT_NE(confetti, nullptr);
    EXPECT_FALSE(confetti->property("enabled").toBool());
    EXPECT_EQ(confetti->property("amount").toInt(), 0) << "small";
    // The flag is set on the flow and reaches the confetti item through the screen, so both
    // changes are polled for and not read straight away.
    onMain([&] { flow->setShouldThrowConfetti(true); });
    EXPECT_TRUE(WexTesting::waitFor([&] { return confetti->property("enabled").toBool(); }));
    EXPECT_TRUE(item("confettiBase")->property("enabled").toBool()) << "the layers throw it";
    onMain([&] { flow->setShouldThrowConfetti(false); });
    EXPECT_TRUE(WexTesting::waitFor([&] { return !confetti->property("enabled").toBool(); }));
}

TEST_F(DeviceEnrollmentWindowTest, AStepWithoutAViewNamesItsID) {
    open();
    onMain([&] { flow->go(DeviceEnrollmentFlow::pairMacDeviceStepID()); });
    EXPECT_TRUE(showing("intro")) << "no Mac step maker: no step";
    // Inherits the chooser's ID but is a class of its own. No view is found for it although its
    // base class has one, and the message names the inherited ID.
    class Unknown : public Wexlo::DeviceEnrollmentIntroStep {};
    onMain([&] { flow->go(std::make_shared<Unknown>()); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return showing("missing"); }));
    ASSERT_TRUE(WexTesting::waitFor([&] { return item("missingView") != nullptr; }));
    EXPECT_EQ(item("missingView")->property("text").toString(), "Missing view builder for DeviceEnrollmentIntroStep");
}

// The mobile pairing step shows its accessory; the pairing that follows it
// derives from it and shows none, so only the exact class counts.
TEST_F(DeviceEnrollmentWindowTest, TheAccessoryStandsAboveTheBarOnlyForExactlyItsStep) {
    class PairMobileStandIn : public Wexlo::DeviceEnrollmentIntroStep {};
    class PairingStandIn : public PairMobileStandIn {};
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto accessoryFile = folder.filePath("Accessory.qml").toStdString();
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the screen loads it. Its implicit height of 40 is the number used in the height check below.
    std::ofstream(accessoryFile) << "import QtQuick\nRectangle { objectName: \"standInAccessory\"; implicitHeight: 40 }\n";
    screenOptions.accessoryStepType = typeid(PairMobileStandIn);
    screenOptions.accessoryView = QUrl::fromLocalFile(QString::fromStdString(accessoryFile));
    open();

    struct Case {
        const char* name;
        WexUI::OnboardingStepPtr step;
        const char* kind;
        bool shown;
    };
    const Case cases[] = {
        {"the mobile step", std::make_shared<PairMobileStandIn>(), "missing", true},
        {"a class derived from it", std::make_shared<PairingStandIn>(), "missing", false},
        {"the chooser", std::make_shared<Wexlo::DeviceEnrollmentIntroStep>(), "intro", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        onMain([&] { flow->go(c.step); });
        ASSERT_TRUE(WexTesting::waitFor([&] { return showing(c.kind) && screen().accessoryView().isEmpty() == !c.shown; }));
        ASSERT_TRUE(WexTesting::waitFor([&] { return (item("standInAccessory") != nullptr) == c.shown; }));
        const double accessoryHeight = c.shown ? 40 : 0;
        // The view gives up exactly the accessory's height. In a root 500 high it is 500 - 16 - 40
        // = 444 with the accessory and 484 without it.
        EXPECT_TRUE(WexTesting::waitFor([&] { 
            return item("stepView")->height() == screen().rootObject()->height() - 16 - accessoryHeight;
        }))
            << "the step's view ends above the accessory";
    }
}

TEST_F(DeviceEnrollmentWindowTest, TheBackdropStandsOnlyForStepsThatWantIt) {
    open();
    struct Case {
        const char* kind;
        WexUI::OnboardingStepPtr step;
        bool backdrop;
    };
    const Case cases[] = {
        {"removed", std::make_shared<Wexlo::DeviceEnrollmentIgnoredDevicesStep>(
                        DeviceEnrollmentType::mobile(), std::vector<DeviceDescription>{removedPhone("A", "Phone", std::nullopt)},
                        services),
         true},
        {"intro", std::make_shared<Wexlo::DeviceEnrollmentIntroStep>(), false},
    };
    // The step with the backdrop comes first, so the second round proves that the backdrop goes
    // away again and was not merely absent from the start.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        onMain([&] { flow->go(c.step); });
        ASSERT_TRUE(WexTesting::waitFor([&] { return showing(c.kind); }));
        EXPECT_TRUE(WexTesting::waitFor([&] { return item("headerBackdrop")->isVisible() == c.backdrop; }));
    }
}

// The overlay's view comes from the settings window; a stand-in shows
// which reason it was given.
TEST_F(DeviceEnrollmentWindowTest, TheHelperOverlayHidesTheStepWhileTheHelperCannotServeIt) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const auto overlayFile = folder.filePath("Overlay.qml").toStdString();
    std::ofstream(overlayFile) << "import QtQuick\nItem { objectName: \"standInOverlay\"; property string reason }\n";
    screenOptions.helperOverlayView = QUrl::fromLocalFile(QString::fromStdString(overlayFile));
    open();
    EXPECT_EQ(screen().helperOverlayReason(), "") << "enabled and connected at first";

    struct Case {
        bool enabled;
        bool connected;
        const char* reason;
    };
    // Covers all four combinations. When the helper is both disabled and unconnected, "disabled"
    // wins, so the connection matters only for an enabled helper.
    const Case cases[] = {
        {false, true, "disabled"},
        {false, false, "disabled"},
        {true, false, "connectionFailed"},
        {true, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enabled << c.connected);
        screen().setHelperState(c.enabled, c.connected);
        EXPECT_EQ(screen().helperOverlayReason(), c.reason);
        const bool overlaid = *c.reason != 0;
        // The loader's item: a dropped one lingers until deferred deletion.
        const auto overlay = [&] { return item("helperOverlay")->property("item").value<QObject*>(); };
        ASSERT_TRUE(WexTesting::waitFor([&] { return (overlay() != nullptr) == overlaid; }));
        if (overlaid) {
            EXPECT_EQ(overlay()->objectName(), "standInOverlay");
            EXPECT_EQ(overlay()->property("reason").toString(), c.reason);
        }
        // The step's view stays in place under the overlay and is made transparent, so it can be
        // found in each round and comes back when the overlay goes.
        EXPECT_EQ(item("stepView")->opacity(), overlaid ? 0 : 1);
    }
}

} // namespace

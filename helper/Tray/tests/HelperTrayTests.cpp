// The tray's menu and devices window offscreen, as a user meets them: the
// entries in order, clicks that reach the handlers, device lines with their
// batteries kept plain, and the rows following the live devices store one
// by one, signal-only changes left out; a new build from the update service
// told once, through the tray's entry and a desktop notification whose
// actions open the release page or dismiss it.

#include "helper/App/HelperAppUpdateBackend.hpp"
#include "helper/Tray/HelperTray.hpp"
#include "helper/Tray/TrayDeviceModel.hpp"
#include "helper/Tray/TrayUpdateEntry.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexUI/Updates/DashboardAppUpdateManager.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/usernotifications/FreedesktopNotificationCenter.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/http/LoopbackHttpServer.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QAction>
#include <QApplication>
#include <QListView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <string>
#include <vector>

namespace WexloHelper {
namespace {

using WexFoundation::Battery;
using WexFoundation::Device;

// Fields not named here keep their defaults. Without batteries a device's line is its name alone,
// as with "Phone" below.
Device device(std::string id, std::string name, std::vector<Battery> batteries = {}) {
    Device made;
    made.id = std::move(id);
    made.name = std::move(name);
    made.batteries = std::move(batteries);
    return made;
}

// All devices go into the headset feed, so the rows are ordered by name alone. Revision 1 makes
// the model skip later changes numbered 1 or less.
WexCore::LiveDevicesStore::Snapshot snapshotOf(std::vector<Device> devices) {
    WexCore::LiveDevicesStore::Snapshot snapshot{.revision = 1};
    for (auto& d : devices) snapshot.devices.push_back({WexCore::DeviceFeedKind::headset, std::move(d)});
    return snapshot;
}

// A tray without an icon whose handlers count their calls, over a model the test fills. The
// handlers capture this, so the fixture has to stay where it was made. The model is declared
// before the tray, which refers to it, and so is destroyed after it.
struct TrayFixture {
    // One count per handler; a wake-up is counted under its computer's identifier, as "wake DESK".
    std::map<std::string, int> calls;
    // Null until a test sets it. The handler reads it at each click, so it can be assigned after
    // the tray is made.
    std::shared_ptr<WexUI::DashboardAppUpdateManager> announcements;
    TrayDeviceModel devices;
    std::unique_ptr<HelperTray> tray = HelperTray::makeWithoutIcon(
        {
            .openSettings = [this] { ++calls["settings"]; },
            .toggleDesktopWidgets = [this] { ++calls["widgets"]; },
            .showHelp = [this] { ++calls["help"]; },
            .quit = [this] { ++calls["quit"]; },
            .openReleasePage = [this] { if (announcements) announcements->openReleasePage(); },
            .wakeUp = [this](const std::string& id) { ++calls["wake " + id]; },
        },
        devices);

    // The menu's entries as "objectName:text", separators as "-".
    std::vector<std::string> entries() const {
        // The texts are the actions' raw ones, so a "&" in a name appears here as "&&".
        std::vector<std::string> listed;
        for (const auto* action : tray->menu().actions()) {
            listed.push_back(action->isSeparator() ? "-" : action->objectName().toStdString() + ":" + action->text().toStdString());
        }
        return listed;
    }

    // Opens the menu (or a submenu) and clicks the entry, as a user would.
    void click(const char* name) { click(tray->menu(), name); }
    // The menu must be visible before the click, since the action's place in it is only useful
    // then. A failed ASSERT leaves this helper alone: the calling test goes on.
    void click(QMenu& menu, const char* name) {
        menu.popup(QPoint(10, 10));
        ASSERT_TRUE(WexTesting::waitFor([&] { return menu.isVisible(); }));
        auto* action = WexTesting::find<QAction>(&menu, name);
        ASSERT_NE(action, nullptr) << name;
        // The action triggers on the release, before the click returns.
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(action).center());
        // Closed here in any case, since a click on a disabled entry need not close the menu.
        menu.hide();
    }
};

// Runs with an empty model, so the list starts with the placeholder. The entries are compared as a
// whole, which checks their order and separators as well as their texts.
TEST(HelperTray, MenuListsItsEntriesAndEachClickReachesItsHandler) {
    TrayFixture fixture;
    EXPECT_FALSE(fixture.tray->hasIcon());
    EXPECT_EQ(fixture.entries(), (std::vector<std::string>{"trayNoDevices:No Devices", "-", "trayShowDevices:Show Devices",
                                                           "traySettings:Settings…",
                                                           "trayToggleWidgets:Show or Hide Desktop Widgets", "trayHelp:Help",
                                                           "-", "trayQuit:Quit Wexlo"}));
    // calls is the whole map expected after the click, not just what the click adds.
    struct Case {
        const char* entry;
        std::map<std::string, int> calls;
    };
    // The order matters: one fixture serves all cases, so each map holds the counts of the cases
    // before it. The last repeats the map before it, which shows that nothing was called.
    const std::vector<Case> cases = {
        {"traySettings", {{"settings", 1}}},
        {"trayToggleWidgets", {{"settings", 1}, {"widgets", 1}}},
        {"trayHelp", {{"settings", 1}, {"widgets", 1}, {"help", 1}}},
        {"trayQuit", {{"settings", 1}, {"widgets", 1}, {"help", 1}, {"quit", 1}}},
        // A device line is there to read: clicking it does nothing.
        {"trayNoDevices", {{"settings", 1}, {"widgets", 1}, {"help", 1}, {"quit", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        fixture.click(c.entry);
        EXPECT_EQ(fixture.calls, c.calls);
    }
}

// Follows the same devices into both places that show them: the menu, where "&" has to be doubled,
// and the devices window, where the text stays as it is.
TEST(HelperTray, DevicesShowWithTheirBatteriesAsPlainText) {
    TrayFixture fixture;
    // The name mixes an ampersand, an apostrophe and markup to show that none is interpreted.
    // 0.754 checks the rounding to whole percents: 75 %.
    const auto buds = device("A", "Tom & Jerry's <b>Pods</b>",
                             {Battery(Battery::Position::leftBud, 0.8, false), Battery(Battery::Position::rightBud, 0.754, false),
                              Battery(Battery::Position::chargingCase, 0.4, true)});
    const auto mouse = device("B", "Mouse", {Battery(Battery::Position::main, 1.0, false)});
    const auto phone = device("C", "Phone");
    // Handed over out of order, so that the sorted result below is the model's work.
    fixture.devices.reset(snapshotOf({buds, mouse, phone}));

    const std::string budsLine = "Tom & Jerry's <b>Pods</b> — Left 80 %, Right 75 %, Case 40 %";
    // deviceLine() keeps the single "&"; the doubling belongs to the menu's entries only.
    EXPECT_EQ(HelperTray::deviceLine(buds), budsLine);
    // In the model's order (by name), "&" doubled so that it shows as itself, never as a shortcut.
    EXPECT_EQ(fixture.entries(), (std::vector<std::string>{"trayDevice:Mouse — 100 %", "trayDevice:Phone",
                                                           "trayDevice:Tom && Jerry's <b>Pods</b> — Left 80 %, Right 75 %, Case 40 %", "-",
                                                           "trayShowDevices:Show Devices", "traySettings:Settings…",
                                                           "trayToggleWidgets:Show or Hide Desktop Widgets", "trayHelp:Help",
                                                           "-", "trayQuit:Quit Wexlo"}));
    for (const auto* action : fixture.tray->menu().actions()) {
        // These entries are there to be read, so every one of them must be disabled.
        if (action->objectName() == "trayDevice") {
            EXPECT_FALSE(action->isEnabled());
        }
    }

    // "Show Devices" opens the window with the same lines, as they are.
    auto& window = fixture.tray->devicesWindow();
    // Asking for the window does not show it; only the entry clicked next does.
    EXPECT_FALSE(window.isVisible());
    fixture.click("trayShowDevices");
    ASSERT_TRUE(WexTesting::waitFor([&] { return window.isVisible(); }));
    const auto* rows = window.model();
    // An ASSERT, because the row indexes used below need three rows.
    ASSERT_EQ(rows->rowCount(), 3);
    // Row 2 is the last by name, and its text has the single "&" that the menu doubles.
    EXPECT_EQ(rows->data(rows->index(2, 0)).toString().toStdString(), budsLine);
    EXPECT_EQ(rows->data(rows->index(1, 0)).toString().toStdString(), "Phone");

    // Emptied again: the placeholder is back, in the window too.
    fixture.devices.reset({.revision = 2});
    EXPECT_EQ(fixture.entries().front(), "trayNoDevices:No Devices");
    // The placeholder is an entry of the menu only; the model itself has no row for it.
    EXPECT_EQ(rows->rowCount(), 0);
    window.hide();
}

using WexCore::DeviceEventKind;
using WexCore::DeviceFeedEvent;
using WexCore::DeviceFeedKind;

// Wraps a single device, the form in which each event of these tests reaches the store.
DeviceFeedEvent event(DeviceFeedKind feed, DeviceEventKind kind, Device d) {
    return {.feed = feed, .event = kind, .devices = {std::move(d)}};
}

// Makes another computer as the tray receives it: the host as a device of its own, its wake
// information, its state and its peripherals. An empty wakeOnLAN list stands for a computer that
// shared no address.
WexUI::HostSwapRemoteComputer computer(std::string id, std::string name, WexUI::HostSwapRemoteComputer::State state,
                                      std::vector<std::string> wakeOnLAN, std::vector<Device> devices) {
    Device host{.kind = WexFoundation::DeviceKind::mac, .id = std::move(id)};
    host.name = std::move(name);
    return {.destination = {host, {WexCore::HostSwapHostWakeState::userWake, std::move(wakeOnLAN)}},
            .state = state,
            .devices = std::move(devices)};
}

// A tooltip's text as plain text: escaped, never read as markup.
QString plain(const char* text) { return Qt::convertFromPlainText(QString::fromUtf8(text)); }

// The device list the onboarding asks for is the tray's own menu at its
// icon, which goes at the next click elsewhere: it never opens the devices
// window, which would stay until closed. Without an icon whose place is
// known, nothing opens at all.
TEST(HelperTray, TheOnboardingsDeviceListOpensNoWindow) {
    TrayFixture fixture;
    fixture.devices.reset(snapshotOf({device("A", "Mouse", {Battery(Battery::Position::main, 1.0, false)})}));
    // False says that nothing was opened, as this tray has no icon to open the menu at.
    EXPECT_FALSE(fixture.tray->showDashboard());
    // Runs the events already posted, so that a window opened with a delay would be seen by the
    // checks below.
    QCoreApplication::processEvents();
    EXPECT_FALSE(fixture.tray->devicesWindow().isVisible());
    EXPECT_FALSE(fixture.tray->menu().isVisible());
    // Looks at every top-level widget, so a window other than the two checked above would fail the
    // test too.
    for (const auto* window : QApplication::topLevelWidgets()) EXPECT_FALSE(window->isVisible()) << window->objectName().toStdString();
}

// Covers the three cases a computer can be in here: awake, so it has no submenu; asleep with an
// address, so it can be woken; and not connected without an address, so the wake entry is disabled
// and a line gives the reason. Tooltips are compared in escaped form, since the names carry
// markup.
TEST(HelperTray, OtherComputersShowWithTheirPeripheralsAndOneAsleepOrAwayOffersWakeUpOrSaysWhyNot) {
    using State = WexUI::HostSwapRemoteComputer::State;
    TrayFixture fixture;
    auto remote = device("R", "Kim's Buds", {Battery(Battery::Position::main, 0.5, false)});
    // The source is what makes the model leave this device out, although the snapshot below
    // contains it. "DESK" is also the identifier of the computer that lists it.
    remote.source = WexFoundation::DeviceSource::nearbyHost("DESK");
    // The store lists another computer's device too: the tray shows it under that computer only.
    fixture.devices.reset(snapshotOf({device("A", "Mouse"), remote}));
    // Only "Desk" carries both an ampersand and markup, to check its entry and its tooltips.
    fixture.tray->showComputers({
        computer("STUDIO", "Studio", State::awake, {"02:aa:00:00:00:01"}, {device("K", "Keyboard")}),
        computer("DESK", "Desk & <i>Co</i>", State::sleeping, {"02:bb:00:00:00:02"}, {remote}),
        computer("LAPTOP", "Laptop", State::notConnected, {}, {}),
    });
    // "Mouse" is the only trayDevice entry. Each computer forms a block behind its own separator,
    // and only those not awake have their state in brackets.
    EXPECT_EQ(fixture.entries(), (std::vector<std::string>{
                                     "trayDevice:Mouse", "-", "trayComputer:Studio", "trayRemoteDevice:Keyboard", "-",
                                     "trayComputer:Desk && <i>Co</i> (Sleeping)", "trayRemoteDevice:Kim's Buds — 50 %", "-",
                                     "trayComputer:Laptop (Not Connected)", "-", "trayShowDevices:Show Devices",
                                     "traySettings:Settings…", "trayToggleWidgets:Show or Hide Desktop Widgets", "trayHelp:Help",
                                     "-", "trayQuit:Quit Wexlo"}));
    // Keyed by the text shown, so the lookups below need the state in brackets and the doubled
    // "&".
    std::map<std::string, QAction*> computers;
    for (auto* action : fixture.tray->menu().actions()) {
        if (action->objectName() == "trayComputer") computers.emplace(action->text().toStdString(), action);
        // The "Keyboard" of the awake computer is passed over; the warning belongs to the
        // peripheral of the sleeping one and names that computer.
        if (action->objectName() == "trayRemoteDevice" && action->text().startsWith("Kim"))
            EXPECT_EQ(action->toolTip(), plain("Desk & <i>Co</i> is not connected, battery information for its accessories may be outdated"));
    }
    // at() throws for an unknown key, so a wrong text fails the test here instead of giving a null
    // action.
    auto* studio = computers.at("Studio");
    EXPECT_FALSE(studio->menu()) << "awake: nothing to wake";
    EXPECT_EQ(computers.at("Laptop (Not Connected)")->toolTip(), plain("Laptop is not connected, battery information may be outdated"));
    auto* desk = computers.at("Desk && <i>Co</i> (Sleeping)");
    EXPECT_EQ(desk->toolTip(), plain("Desk & <i>Co</i> is not connected, battery information may be outdated"));
    EXPECT_TRUE(desk->toolTip().contains("&lt;i&gt;")) << "the name's markup shows as text";
    // Has to hold before the submenu is dereferenced for the click.
    ASSERT_TRUE(desk->menu());
    // The submenu is popped up by itself here; opening one by pointer is left to the transfer
    // test.
    fixture.click(*desk->menu(), "trayWakeUp");
    // The handler gets the computer's identifier, not its name, and runs once.
    EXPECT_EQ(fixture.calls, (std::map<std::string, int>{{"wake DESK", 1}}));
    EXPECT_EQ(WexTesting::find<QAction>(desk->menu(), "trayWakeUpUnavailable"), nullptr) << "it can be woken";
    // Without a Wake-on-LAN address there is nothing to send, and the line below says so.
    auto* laptopMenu = computers.at("Laptop (Not Connected)")->menu();
    // The entry is kept even when it cannot be used, so the menu has the same shape and the line
    // below it can explain.
    const auto* laptopWake = WexTesting::find<QAction>(laptopMenu, "trayWakeUp");
    ASSERT_NE(laptopWake, nullptr);
    EXPECT_FALSE(laptopWake->isEnabled());
    const auto* why = WexTesting::find<QAction>(laptopMenu, "trayWakeUpUnavailable");
    ASSERT_NE(why, nullptr);
    EXPECT_FALSE(why->isEnabled());
    // The apostrophe in "can’t" is the typographic one; a plain one would not match.
    EXPECT_EQ(why->text().toStdString(), "Laptop shared no Wake-on-LAN address, so it can’t be woken from here");

    // The computers go (Host Swap switched off): the menu is as before.
    fixture.tray->showComputers({});
    // Entry 0 is still "Mouse", so the separator at 1 and "Show Devices" at 2 mean that no
    // computer's block is left between them.
    EXPECT_EQ(fixture.entries().at(1), "-");
    EXPECT_EQ(fixture.entries().at(2), "trayShowDevices:Show Devices");
}

// Sends events through a real store into a bound model, so that the order, the moves and the
// removals are checked along the whole path from event to row.
TEST(TrayDeviceModel, OrdersRowsByFeedThenNameAndFollowsFoundChangedAndLost) {
    const auto headset = DeviceFeedKind::headset;
    const auto mobile = DeviceFeedKind::mobile;
    const auto accessory = DeviceFeedKind::accessory;
    // rows holds the names expected in row order once all the events have been applied.
    struct Case {
        const char* name;
        std::vector<DeviceFeedEvent> events;
        std::vector<std::string> rows;
    };
    // In the first case the devices are found as Keyboard, Zed, Alpha, Phone; the feed order puts
    // both headsets first, sorted by name, then the phone, then the accessory. In the last case
    // the later event wins, since the model knows a device by its identifier alone.
    const std::vector<Case> cases = {
        {"by feed, then by name",
         {event(accessory, DeviceEventKind::found, device("k", "Keyboard")), event(headset, DeviceEventKind::found, device("z", "Zed Pods")),
          event(headset, DeviceEventKind::found, device("a", "Alpha Pods")), event(mobile, DeviceEventKind::found, device("p", "Phone"))},
         {"Alpha Pods", "Zed Pods", "Phone", "Keyboard"}},
        {"a renamed device moves to its place",
         {event(headset, DeviceEventKind::found, device("z", "Zed Pods")), event(headset, DeviceEventKind::found, device("a", "Alpha Pods")),
          event(headset, DeviceEventKind::changed, device("a", "Zulu Pods"))},
         {"Zed Pods", "Zulu Pods"}},
        {"lost goes; a lost unknown device changes nothing",
         {event(headset, DeviceEventKind::found, device("a", "Alpha Pods")), event(headset, DeviceEventKind::lost, device("a", "Alpha Pods")),
          event(headset, DeviceEventKind::lost, device("b", "Beta"))},
         {}},
        {"one identifier in two feeds is one row, as the store lists it",
         {event(accessory, DeviceEventKind::found, device("a", "Keyboard")), event(headset, DeviceEventKind::found, device("a", "Pods"))},
         {"Pods"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new store and model for each case, so rows and revisions start from nothing.
        const auto store = std::make_shared<WexCore::LiveDevicesStore>();
        TrayDeviceModel model;
        model.bind(store);
        // The model was bound while the store was empty, so each device reaches it as a change and
        // none through the snapshot.
        for (const auto& e : c.events) (void)store->apply(e);
        // The changes reach the model on the main queue.
        ASSERT_TRUE(WexTesting::waitFor([&] { return model.revision() == store->revision(); }));
        // Reads the devices behind the rows, not their lines, so the comparison does not depend on
        // how batteries are written.
        const auto names = [&] {
            std::vector<std::string> listed;
            for (const auto& d : model.devices()) listed.push_back(d.defaultDisplayName());
            return listed;
        };
        EXPECT_EQ(names(), c.rows);
    }
}

// The device is in the store before bind(), so it can only come from the snapshot. The second half
// hands the model a change directly, to control its revision.
TEST(TrayDeviceModel, BindingStartsFromTheStoresDevicesAndSkipsChangesItAlreadyHolds) {
    const auto store = std::make_shared<WexCore::LiveDevicesStore>();
    (void)store->apply(event(DeviceFeedKind::headset, DeviceEventKind::found, device("a", "Alpha")));
    TrayDeviceModel model;
    model.bind(store);
    // No waiting is needed: bind() fills the rows before it returns.
    ASSERT_EQ(model.rowCount(), 1);
    // A change older than the snapshot (delivered late) is dropped.
    WexCore::LiveDeviceChange stale{.kind = WexCore::LiveDeviceChange::Kind::lost, .previous = device("a", "Alpha"), .revision = 1};
    model.apply(stale);
    // Revision 1 is not above the one taken from the snapshot, so apply() returns before its lost
    // branch. Had it gone on, the count would be 0.
    EXPECT_EQ(model.rowCount(), 1);
}

// Counts the model's signals and compares the menu's action pointers, so that a rebuilt list with
// the right texts would still fail. Each step changes one thing: first the signal strength, then
// the battery, then which devices are present.
TEST(HelperTray, ABatteryChangeUpdatesItsRowAloneAndASignalOnlyChangeTouchesNothing) {
    TrayFixture fixture;
    // The zero signal interval goes with the check below that a signal-only change is published,
    // so it really reaches the model and is ignored there.
    const auto live = std::make_shared<WexCore::LiveDevicesStore>(
        WexCore::LiveDevicesStore::Options{.signalInterval = std::chrono::milliseconds(0)});
    auto& store = *live;
    fixture.devices.bind(live);
    // The identifier and name are fixed and only the battery and the signal strength vary, so the
    // row never has to move.
    const auto buds = [](double left, std::int64_t rssi) {
        auto made = device("A", "Pods", {Battery(Battery::Position::leftBud, left, false)});
        made.smoothedRSSI = rssi;
        return made;
    };
    (void)store.apply(event(DeviceFeedKind::headset, DeviceEventKind::found, buds(0.8, -60)));
    (void)store.apply(event(DeviceFeedKind::headset, DeviceEventKind::found, device("B", "Mouse")));
    // Both rows are in before the spies start, so their insertions are not counted.
    ASSERT_TRUE(WexTesting::waitFor([&] { return fixture.devices.rowCount() == 2; }));
    auto* window = &fixture.tray->devicesWindow();
    // The pointers are kept to compare identity later, not just text.
    const auto actionsBefore = fixture.tray->menu().actions();
    QSignalSpy changedRows(&fixture.devices, &QAbstractItemModel::dataChanged);
    QSignalSpy insertedRows(&fixture.devices, &QAbstractItemModel::rowsInserted);
    QSignalSpy removedRows(&fixture.devices, &QAbstractItemModel::rowsRemoved);
    QSignalSpy resets(&fixture.devices, &QAbstractItemModel::modelReset);

    // A signal-only change, then a found device as a marker that the queue has run.
    EXPECT_EQ(store.apply(event(DeviceFeedKind::headset, DeviceEventKind::changed, buds(0.8, -40))),
              WexCore::LiveDevicesStore::Applied::published);
    (void)store.apply(event(DeviceFeedKind::accessory, DeviceEventKind::found, device("C", "Keyboard")));
    // The main queue runs in order, so once the keyboard's row is there, the signal-only change
    // posted before it has been handled.
    ASSERT_TRUE(WexTesting::waitFor([&] { return fixture.devices.rowCount() == 3; }));
    EXPECT_EQ(changedRows.count(), 0);
    // The one insertion is the marker's; the signal-only change added none.
    EXPECT_EQ(insertedRows.count(), 1);

    // The battery change: one dataChanged for its row, the same menu entry with the new text.
    (void)store.apply(event(DeviceFeedKind::headset, DeviceEventKind::changed, buds(0.3, -40)));
    // The signal strength is still -40, so the battery alone differs: the line goes from 80 % to
    // 30 %, which makes place() emit dataChanged.
    ASSERT_TRUE(WexTesting::waitFor([&] { return changedRows.count() == 1; }));
    const auto range = changedRows.takeFirst();
    // Rows by name: "Mouse", "Pods", then the accessory "Keyboard".
    EXPECT_EQ(range.at(0).value<QModelIndex>().row(), 1);
    // First and last row are the same, so the signal covers this row alone.
    EXPECT_EQ(range.at(1).value<QModelIndex>().row(), 1);
    // Feed, name and identifier are unchanged, so the row is replaced where it stands and not
    // removed and inserted again.
    EXPECT_EQ(removedRows.count(), 0);
    EXPECT_EQ(resets.count(), 0);
    const auto actionsAfter = fixture.tray->menu().actions();
    // The one extra entry is the keyboard, found after the first list was taken. The sizes are
    // asserted before the entries are indexed.
    ASSERT_EQ(actionsAfter.size(), actionsBefore.size() + 1);
    // The same pointer: the other device's entry was not made anew.
    EXPECT_EQ(actionsAfter[0], actionsBefore[0]);
    EXPECT_EQ(actionsAfter[0]->text().toStdString(), "Mouse");
    // The changed entry is the same action too; only its text is new.
    EXPECT_EQ(actionsAfter[1], actionsBefore[1]);
    EXPECT_EQ(actionsAfter[1]->text().toStdString(), "Pods — Left 30 %");
    // The window's text changes with the menu's, without being opened.
    EXPECT_EQ(window->model()->data(window->model()->index(1, 0)).toString().toStdString(), "Pods — Left 30 %");

    // Lost: its entry goes, the others stay; the last one lost brings the placeholder back.
    (void)store.apply(event(DeviceFeedKind::headset, DeviceEventKind::lost, buds(0.3, -40)));
    (void)store.apply(event(DeviceFeedKind::headset, DeviceEventKind::lost, device("B", "Mouse")));
    ASSERT_TRUE(WexTesting::waitFor([&] { return fixture.devices.rowCount() == 1; }));
    // Both headsets are gone, so the accessory, last until now, comes first.
    EXPECT_EQ(fixture.entries().front(), "trayDevice:Keyboard");
    (void)store.apply(event(DeviceFeedKind::accessory, DeviceEventKind::lost, device("C", "Keyboard")));
    ASSERT_TRUE(WexTesting::waitFor([&] { return fixture.devices.rowCount() == 0; }));
    EXPECT_EQ(fixture.entries().front(), "trayNoDevices:No Devices");
}

// What the update service answers: build `latest` is available.
WexTesting::HttpReply updateAnswer(std::int64_t latest) {
    // The markup in the message is there to check that the notification shows it as text. For 42
    // the message reads "Build 42 <b>is</b> out".
    return {.body = R"({"beta":false,"latestBuild":)" + std::to_string(latest) +
                    R"(,"updateAvailable":true,"message":"Build )" + std::to_string(latest) + R"( <b>is</b> out"})"};
}

// Asks the mock daemon for its recorded Notify calls, which come back as one text, and counts the
// calls by how each one begins.
std::size_t notifyCount() {
    const auto calls = WexTesting::callOnBus(WexTesting::BusKind::session, "org.freedesktop.Notifications",
                                             "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock.GetMethodCalls",
                                             {"'Notify'"});
    // Each call's arguments begin with the sender's name.
    std::size_t count = 0;
    // The search goes on one character behind the last match, so each call is counted once; with
    // no call the loop does not run and the count is 0.
    for (auto at = calls.find("[<'Wexlo'>"); at != std::string::npos; at = calls.find("[<'Wexlo'>", at + 1)) ++count;
    return count;
}

// Makes the mock emit the signal a daemon sends when the user presses a notification's button. The
// signature 'us' is an unsigned 32-bit number, the notification's id, followed by the action's key
// as a string.
void chooseInNotification(std::uint32_t id, const std::string& action) {
    WexTesting::callOnBus(WexTesting::BusKind::session, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                          "org.freedesktop.DBus.Mock.EmitSignal",
                          {"'org.freedesktop.Notifications'", "'ActionInvoked'", "'us'",
                           "[<uint32 " + std::to_string(id) + ">, <'" + action + "'>]"});
}

// Runs the whole path from a local update server through the checker and the announcement manager
// to the tray entry and a mock notification daemon. Three builds cover the three ways out: the
// notification's "Release Notes", its "Dismiss", and the tray's own entry. The steps build on each
// other, as the counts of notifications and opened pages run on through the test.
TEST(HelperTray, ANewBuildIsToldOnceAndStaysInTheTrayUntilOpenedOrDismissed) {
    WexTesting::TemporaryFolder folder;
    // The private bus has to be up before the mock daemon, which is started on the session bus.
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    WexTesting::DBusMock daemon("notification_daemon", "{}", WexTesting::BusKind::session);
    // Waits until the daemon answers, so that the first notification finds it there.
    ASSERT_TRUE(WexTesting::callWhenUp(WexTesting::BusKind::session, "org.freedesktop.Notifications",
                                       "/org/freedesktop/Notifications", "org.freedesktop.Notifications.GetCapabilities"));
    // Atomic because the server's handler reads it while the test changes it.
    std::atomic<std::int64_t> latest{42};
    WexTesting::LoopbackHttpServer server;
    // latest is captured by reference, so each request is answered with the build set at that
    // time.
    server.handle("/v1/updateCheck", [&](const WexTesting::RecordedRequest&) { return updateAnswer(latest); });
    TellkitCore::FeedbackAPIClient client("train", TellkitCoreTesting::makeEnvironment(server.url("/v1"), "key"), false);
    std::atomic<int> answered{0};
    const auto backend = std::make_shared<HelperAppUpdateBackend>([&](TellkitCore::FeedbackAPIClient::UpdateCheckCompletion done) {
        client.checkForUpdates([&, done](auto response, auto error) {
            done(std::move(response), error);
            // Counted only after done() has returned, so a test that sees the count knows that the
            // answer has been handed on.
            ++answered;
        });
    });

    // Guards opened, which the openURL callback writes and the test reads.
    WexBase::UnfairLock lock;
    std::vector<std::string> opened;
    // Returns a copy made under the lock, so the comparisons below work on a list that cannot
    // change.
    const auto openedPages = [&] {
        WexBase::UnfairLockGuard guard(lock);
        return opened;
    };
    TrayFixture fixture;
    // Set only now, after the tray was made; the fixture's openReleasePage handler looks it up
    // when it is called.
    fixture.announcements = std::make_shared<WexUI::DashboardAppUpdateManager>(WexUI::DashboardAppUpdateManager::Options{
        .center = std::make_shared<platform::usernotifications::FreedesktopNotificationCenter>(
            platform::usernotifications::FreedesktopNotificationCenter::Options{.desktopId = "org.wexlo.Wexlo"}),
        .releasePageURL = "https://releases.wexlo.invalid/notes",
        .openURL = [&](const std::string& url) {
            WexBase::UnfairLockGuard guard(lock);
            opened.push_back(url);
        },
    });
    // Bound before the first check, so that the change handler is in place when a build is
    // announced.
    bindTrayUpdateEntry(*fixture.tray, fixture.announcements);
    // The update entry stands before the devices, so looking at the first entry is enough; an
    // empty model shows "No Devices" there otherwise.
    const auto entryShown = [&] { return fixture.entries().front() == "trayUpdateAvailable:Update Available"; };
    EXPECT_FALSE(entryShown());

    // Kept in the temporary folder, so the checker starts with nothing remembered from an earlier
    // run.
    const auto defaults = platform::defaults::Defaults::open("helper", folder.path());
    // The test never advances this clock; its checks come from the check() calls.
    platform::dispatch::ManualClock clock;
    WexCore::AppUpdateChecker checker(backend, fixture.announcements, true,
                                      {.defaults = defaults.get(), .clock = &clock, .isRunningInHelper = [] { return true; }});
    // answers is the total since the start, not the number of new ones: the calls below pass 1, 2,
    // 3 and 4. Comparing for equality also catches a check too many.
    const auto check = [&](int answers) {
        checker.startPeriodicChecks();
        ASSERT_TRUE(WexTesting::waitFor([&] { return answered == answers; }));
    };

    // Build 42: the tray's entry and one notification, the feed's message as plain text, with both actions.
    check(1);
    // The entry changes through a closure posted to the main queue, so it may come after the
    // answer was counted.
    ASSERT_TRUE(WexTesting::waitFor(entryShown));
    ASSERT_TRUE(WexTesting::waitUntil([&] { return notifyCount() == 1; }));
    const auto calls = WexTesting::callOnBus(WexTesting::BusKind::session, "org.freedesktop.Notifications",
                                             "/org/freedesktop/Notifications", "org.freedesktop.DBus.Mock.GetMethodCalls",
                                             {"'Notify'"});
    EXPECT_NE(calls.find("'Update Available'"), std::string::npos) << calls;
    // The angle brackets arrive escaped, so a daemon that reads markup shows them as text.
    EXPECT_NE(calls.find("'Build 42 &lt;b&gt;is&lt;/b&gt; out'"), std::string::npos) << calls;
    // Keys and labels alternate in one flat list; the keys are what chooseInNotification() sends
    // back.
    EXPECT_NE(calls.find("['release-notes', 'Release Notes', 'dismiss', 'Dismiss']"), std::string::npos) << calls;
    // "Release Notes" in the notification opens the page; the entry goes.
    chooseInNotification(1, "release-notes");
    // Opening the page also dismisses the announcement, which is why the entry goes.
    ASSERT_TRUE(WexTesting::waitFor([&] { return !entryShown(); }));
    EXPECT_EQ(openedPages(), std::vector<std::string>{"https://releases.wexlo.invalid/notes"});

    // The same build again is not told again; build 43 is (the queue is in order: one more notification).
    check(2);
    // Changed only after the second answer is in, so that answer still named build 42.
    latest = 43;
    check(3);
    ASSERT_TRUE(WexTesting::waitFor(entryShown));
    ASSERT_TRUE(WexTesting::waitUntil([&] { return notifyCount() >= 2; }));
    // The wait above accepts two or more and this line asks for exactly two: a second notification
    // for build 42 would make it three.
    EXPECT_EQ(notifyCount(), 2u);
    // "Dismiss" takes the entry out and opens nothing.
    chooseInNotification(2, "dismiss");
    ASSERT_TRUE(WexTesting::waitFor([&] { return !entryShown(); }));
    // Still the one page opened for build 42.
    EXPECT_EQ(openedPages().size(), 1u);

    // Build 44: the tray's own entry opens the page too.
    latest = 44;
    check(4);
    ASSERT_TRUE(WexTesting::waitFor(entryShown));
    // This goes through the fixture's openReleasePage handler, not through the daemon.
    fixture.click("trayUpdateAvailable");
    ASSERT_TRUE(WexTesting::waitFor([&] { return !entryShown(); }));
    // One page from the notification and one from the tray's entry.
    EXPECT_EQ(openedPages().size(), 2u);
}

} // namespace
} // namespace WexloHelper

namespace WexloHelper {
namespace {

// Opens the submenu of `entry` by moving the pointer onto it, as a user does.
QMenu* hoverOpen(QMenu& menu, QAction* entry) {
    // Returns null if the submenu does not become visible in time, so callers assert on the result
    // before using it.
    QTest::mouseMove(&menu, menu.actionGeometry(entry).center());
    // entry->menu() is asked anew at each poll, so a submenu attached only after the pointer
    // arrives counts too.
    if (!WexTesting::waitFor([&] { return entry->menu() && entry->menu()->isVisible(); })) return nullptr;
    return entry->menu();
}

// Walks the menus by pointer, first with no destination and then with two, and checks that the
// choice reaches the handler with both identifiers. Each half has a tray of its own over the same
// model.
TEST(HelperTray, AHeadsetOfThisComputerMovesToAComputerChosenUnderTransferTo) {
    std::vector<std::string> transfers;
    // Declared before the trays that refer to it, so it outlives them.
    TrayDeviceModel devices;
    auto buds = device("BUDS", "Kim's Buds");
    buds.kind = WexFoundation::DeviceKind::headset;
    buds.isPaired = true;
    buds.address = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    // A copy with the same kind and address, so that it is the missing pairing that makes its
    // entry differ.
    auto unpaired = buds;
    unpaired.id = "OTHER";
    unpaired.name = "Other Buds";
    unpaired.isPaired = false;
    // Ordered by name, "Kim's Buds" is entry 0 and "Other Buds" entry 1; the checks below rely on
    // it.
    devices.reset(snapshotOf({buds, unpaired}));

    // The tray's menu opened, with its device entries.
    // Each at its own place: a pointer that does not move opens nothing.
    const std::string reason = "No other computer & <b>no</b> peer";
    // Makes a tray with the given destinations and opens its menu. The destinations and the reason
    // are copied into the handlers, which live as long as the tray; transfers is captured by
    // reference to collect the results.
    const auto open = [&](std::vector<std::pair<std::string, std::string>> destinations, QPoint at) {
        auto tray = HelperTray::makeWithoutIcon(
            {.transferDestinations = [destinations] { return destinations; },
             .noTransferDestinationReason = [reason] { return reason; },
             .transfer = [&](const Device& d, const std::string& to) { transfers.push_back(d.id + " to " + to); }},
            devices);
        tray->menu().popup(at);
        // An EXPECT, since an ASSERT returns without a value and cannot be used in a lambda that
        // returns the tray.
        EXPECT_TRUE(WexTesting::waitFor([&] { return tray->menu().isVisible(); }));
        return tray;
    };
    // Keeps only the device entries, in menu order, so the positions do not depend on what else
    // the menu holds.
    const auto entriesOf = [](QMenu& menu) {
        std::vector<QAction*> entries;
        for (auto* action : menu.actions()) {
            if (action->objectName() == "trayDevice") entries.push_back(action);
        }
        return entries;
    };

    {
        // No paired computer yet: "Transfer To" is there, disabled.
        auto tray = open({}, QPoint(10, 10));
        const auto entries = entriesOf(tray->menu());
        ASSERT_EQ(entries.size(), 2u);
        // Only a headset paired here can be given away.
        EXPECT_TRUE(entries[0]->isEnabled());
        // The unpaired headset has no submenu at all, so its entry is disabled like any device
        // that is only shown.
        EXPECT_EQ(entries[1]->menu(), nullptr);
        EXPECT_FALSE(entries[1]->isEnabled());
        auto* submenu = hoverOpen(tray->menu(), entries[0]);
        ASSERT_NE(submenu, nullptr);
        auto* transferTo = WexTesting::find<QAction>(submenu, "trayTransferTo");
        ASSERT_NE(transferTo, nullptr);
        EXPECT_EQ(transferTo->text().toStdString(), "Transfer To");
        // Disabled and not left out, so the line after it has something to explain.
        EXPECT_FALSE(transferTo->isEnabled());
        // The line below it says why, as plain text.
        auto* why = WexTesting::find<QAction>(submenu, "trayTransferUnavailable");
        ASSERT_NE(why, nullptr);
        EXPECT_TRUE(why->isVisible());
        EXPECT_FALSE(why->isEnabled());
        // The menu doubles the "&" of the reason and leaves the markup as typed.
        EXPECT_EQ(why->text().toStdString(), "No other computer && <b>no</b> peer");
        // The reason has to stand directly below the entry it explains.
        EXPECT_EQ(submenu->actions().indexOf(why), submenu->actions().indexOf(transferTo) + 1);
    }

    // The first tray ended with its block, so this menu is the only one open.
    auto tray = open({{"HOST-B", "Desk & Co"}, {"HOST-C", "Attic"}}, QPoint(40, 70));
    auto* submenu = hoverOpen(tray->menu(), entriesOf(tray->menu())[0]);
    ASSERT_NE(submenu, nullptr);
    auto* transferTo = WexTesting::find<QAction>(submenu, "trayTransferTo");
    // The pointer is tested first, so a missing entry fails the check without being dereferenced.
    ASSERT_TRUE(transferTo && transferTo->isEnabled());
    // The line is still in the submenu, only hidden, so find() returns it here.
    EXPECT_FALSE(WexTesting::find<QAction>(submenu, "trayTransferUnavailable")->isVisible()) << "nothing to explain";
    // The destinations are one level deeper, opened by moving the pointer on from the first
    // submenu.
    auto* computers = hoverOpen(*submenu, transferTo);
    ASSERT_NE(computers, nullptr);
    std::vector<std::string> names;
    for (auto* action : computers->actions()) names.push_back(action->objectName().toStdString() + ":" + action->text().toStdString());
    // The destinations keep the order the handler gave: "Desk" stays before "Attic", so they are
    // not sorted by name.
    EXPECT_EQ(names, (std::vector<std::string>{"trayTransferDestination:Desk && Co", "trayTransferDestination:Attic"}));
    // Entry 1 is "Attic"; taking the second shows that the choice is passed on and not just the
    // first destination.
    QTest::mouseClick(computers, Qt::LeftButton, {}, computers->actionGeometry(computers->actions()[1]).center());
    // Both sides are identifiers: the headset's "BUDS" and the computer's "HOST-C", not the names
    // shown.
    EXPECT_EQ(transfers, std::vector<std::string>{"BUDS to HOST-C"});
    tray->menu().hide();
}

} // namespace
} // namespace WexloHelper

/*
 * Tests the devices pane with real device records and real list logic, while the Bluetooth client,
 * the windows and the system's settings are replaced by recorders. DevicePaneTest::options() wires
 * the pane's callbacks to counters and lists in the fixture, show() builds the pane from them, and
 * each test then clicks widgets or delivers client events and reads back the registry, the list
 * and the counters. What the options copy, such as the store queue or the central's maker, has to
 * be set before show(). Two tests hold locks or queues to prove that the GUI thread does not wait
 * for storage. The last tests play recorded advertisements on the test clock to link a charging
 * case with its headset.
 */
#include "FakeClassicClient.hpp"
#include "PaneFixture.hpp"
#include "SuiteLockHolder.hpp"

#include "Wexlo/DeviceEnrollment/DeviceEnrollmentFlow.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentIntroStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentPairingStep.hpp"
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentServices.hpp"
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsController2026.hpp"
#include "Wexlo/Settings/Devices/Qt/DeviceSettingsScreenWrapper.hpp"
#include "Wexlo/Settings/SettingsPaneFactory.hpp"
#include "Wexlo/Settings/Advanced/Qt/AdvancedSettingsController.hpp"
#include "Wexlo/Settings/Devices/Qt/RenameDeviceViewController.hpp"
#include "Wexlo/Settings/SettingsWindowGeometry.hpp"

#include "WexUI/DeviceSettings/DeviceDescriptionsUIController.hpp"
#include "WexUI/Qt/DeviceSettings/DeviceSettingsScreen.hpp"

#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexCore/Feeds/ChargingCaseEnrollmentSession.hpp"
#include "WexCore/Preferences/PreferenceWriter.hpp"

#include "platform/bluetooth/le/PeripheralIdentifier.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"

#include "testing/ui/GoldenImage.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <map>
#include <set>

using Wexlo::DeviceSettingsController2026;
using Wexlo::DevicesPaneClassicClient;
using WexloSettingsTesting::FakeClassicClient;
using WexClassic::BluetoothClassicDevice;

namespace {

// The list controller, recording the refreshes asked of it.
class RecordingList : public WexUI::DeviceDescriptionsUIController {
public:
    using DeviceDescriptionsUIController::DeviceDescriptionsUIController;
    // Counts the call and then passes it on, so the list still refreshes as it would without the
    // recorder.
    void update() override {
        ++fullUpdates;
        DeviceDescriptionsUIController::update();
    }
    // Keeps the address beside the id, so a test can also check which address the pane looked the
    // record up with.
    void update(const std::string& id, const std::optional<WexBase::Data>& address) override {
        singleUpdates.emplace_back(id, address);
        DeviceDescriptionsUIController::update(id, address);
    }
    int fullUpdates = 0;
    std::vector<std::pair<std::string, std::optional<WexBase::Data>>> singleUpdates;
};

// A pairing step under the flow's own step id, recognisable by its type: the tests use dynamic
// casts to see that the flow stands at pairing.
class StandInPairMacStep : public Wexlo::DeviceEnrollmentPairingStep {
public:
    explicit StandInPairMacStep(Wexlo::DeviceEnrollmentServicesPtr services)
        : DeviceEnrollmentPairingStep(Wexlo::DeviceEnrollmentFlow::pairMacDeviceStepID(), std::move(services)) {}
};

// Screen values that hand everything to others and keep each write asked of them.
class CountingScreenValues final : public WexUI::SettingsScreenValues {
public:
    // The inner values must not be null; the calls below go straight through to them.
    explicit CountingScreenValues(std::shared_ptr<WexUI::SettingsScreenValues> inner) : inner_(std::move(inner)) {}
    bool boolValue(const WexFoundation::SettingsKey& key) const override { return inner_->boolValue(key); }
    void setBoolValue(const WexFoundation::SettingsKey& key, bool value) override {
        // Noted before passing on, so the list holds what the pane asked for, whatever the store
        // makes of it. Values that come in through observeBool are not noted, which is how a test
        // tells a write from an echo.
        writes.emplace_back(key.rawValue, value);
        inner_->setBoolValue(key, value);
    }
    WexBase::Cancellable observeBool(const WexFoundation::SettingsKey& key, std::function<void(bool)> accepted) override {
        return inner_->observeBool(key, std::move(accepted));
    }
    WexBase::Cancellable observeWriteFailures(const WexFoundation::SettingsKey& key,
                                              std::function<void(const std::string&)> failed) override {
        return inner_->observeWriteFailures(key, std::move(failed));
    }
    std::set<WexCore::ActionHUDTriggerEvent> disabledActionHUDEvents() const override { return inner_->disabledActionHUDEvents(); }
    void setActionHUDEventEnabled(WexCore::ActionHUDTriggerEvent event, bool enabled) override {
        inner_->setActionHUDEventEnabled(event, enabled);
    }
    WexBase::Cancellable observeDisabledActionHUDEvents(
        std::function<void(const std::set<WexCore::ActionHUDTriggerEvent>&)> accepted) override {
        return inner_->observeDisabledActionHUDEvents(std::move(accepted));
    }

    // On the GUI thread, where the pane writes.
    std::vector<std::pair<std::string, bool>> writes;

private:
    std::shared_ptr<WexUI::SettingsScreenValues> inner_;
};

// Only the id and the address are carried over. The description must have an address, because the
// optional is dereferenced unchecked.
BluetoothClassicDevice classic(const WexFoundation::DeviceDescription& description) {
    BluetoothClassicDevice device;
    device.id = description.id;
    device.address = WexFoundation::WCBluetoothAddress(*description.address);
    return device;
}

} // namespace

// Adds the devices pane to the shared preferences fixture. The callbacks given to the pane capture
// the fixture, so the fixture has to outlive the pane.
class DevicePaneTest : public PaneTesting::PaneTest {
protected:
    ~DevicePaneTest() override {
        // Destroyed here, not with the members, so that settle() can still run what the pane left
        // queued while the counters and the list exist.
        pane.reset();
        settle();
    }

    // Reads the fixture's fields at the moment of the call: knowledge, makeCentral and storeQueue
    // are copied, so a later change to them does not reach a pane already made. The callbacks go
    // through the fixture and do see later changes, for example to bluetoothSettingsOpen.
    DeviceSettingsController2026::Options options() {
        services->storage = devices;
        services->alerts = alerts;
        // Captures the fixture and not the services pointer, since a function stored inside the
        // services that held them would keep them alive for good.
        services->makePairMacDeviceStep = [this] { return std::make_shared<StandInPairMacStep>(services); };
        return {.prefs = prefs,
                .observeClassicClient =
                    [this](std::function<void(DeviceSettingsController2026::ClassicClient)> receive) {
                        // With the initialize option an observer is also given the client already
                        // there. A client that changed while the pane was hidden is therefore
                        // picked up when the pane observes again.
                        return shellClient->observe({Tracker::ObserverOption::initialize},
                                                    [receive](const DeviceSettingsController2026::ClassicClient& client) { receive(client); });
                    },
                .makeUIController =
                    [this] {
                        ++listsMade;
                        // Kept in the fixture as well, so a test can read the refreshes recorded
                        // by the very list the pane uses.
                        list = std::make_shared<RecordingList>(devices);
                        return list;
                    },
                .alerts = alerts,
                .storeQueue = storeQueue,
                .configureBatteryAlerts = [this](const auto& description) { batteryAlertsFor.push_back(description.id); },
                .showStatsWindow = [this](const auto& description) { statisticsFor.push_back(description.id); },
                .openBluetoothSettings =
                    [this] {
                        ++bluetoothSettingsOpened;
                        return bluetoothSettingsOpen;
                    },
                .makeEnrollmentFlow = [this]() -> std::shared_ptr<WexUI::OnboardingFlow> {
                    return Wexlo::DeviceEnrollmentFlow::make(services, platform::dispatch::mainQueue());
                },
                .makeEnrollmentWindow =
                    [this](const std::shared_ptr<WexUI::OnboardingFlow>&) {
                        ++enrollmentWindowsMade;
                        return new QWidget;
                    },
                .makePairMacDeviceStep = [this](const auto&) { return services->makePairMacDeviceStep(); },
                .enrollmentServices = services,
                .knowledge = knowledge,
                .makeCentral = makeCentral};
    }

    DeviceSettingsController2026& show() {
        // Passes the options through the factory's devicesOptions, as a pane made by the factory
        // gets them, so what the environment adds there is part of the test.
        pane = std::make_unique<DeviceSettingsController2026>(Wexlo::SettingsPaneFactory::baseOptions(*environment),
                                                              Wexlo::SettingsPaneFactory::devicesOptions(*environment, options()));
        pane->resize(520, 700);
        pane->show();
        // Past the helper overlay's debounce: the helper is connected.
        clock.advance(std::chrono::milliseconds(600));
        settle();
        return *pane;
    }

    // Rows are found by object name, deviceRow. followed by the id, so the lookup does not depend
    // on their order or on the device's name.
    QWidget* row(const WexFoundation::DeviceDescription& description) {
        return WexTesting::find<QWidget>(pane.get(), QStringLiteral("deviceRow.") + QString::fromStdString(description.id));
    }
    // Every row has buttons of the same names, so the search starts at the row and not at the
    // pane. A row that is gone gives null.
    QPushButton* rowButton(const WexFoundation::DeviceDescription& description, const char* name) {
        auto* found = row(description);
        return found ? WexTesting::find<QPushButton>(found, name) : nullptr;
    }
    // Read from the pane's list controller, not from the labels, and in the controller's order.
    std::vector<std::string> shownNames() {
        std::vector<std::string> names;
        for (const auto& device : pane->uiController()->devices()) names.push_back(device.name());
        return names;
    }

    using Tracker = WexFoundation::TracksChanges<DeviceSettingsController2026::ClassicClient>;
    // Starts without a client, the state of a shell whose Bluetooth side is not up yet; tests set
    // one before or after show().
    std::shared_ptr<Tracker> shellClient = Tracker::make(nullptr);
    std::shared_ptr<Wexlo::DeviceEnrollmentServices> services = std::make_shared<Wexlo::DeviceEnrollmentServices>();
    std::shared_ptr<RecordingList> list;
    int listsMade = 0;
    std::vector<std::string> batteryAlertsFor;
    std::vector<std::string> statisticsFor;
    int bluetoothSettingsOpened = 0;
    // What the opener reports back: false plays a system that could not open its Bluetooth
    // settings.
    bool bluetoothSettingsOpen = true;
    int enrollmentWindowsMade = 0;
    // Where removals are stored (none: the environment's background queue).
    std::optional<platform::dispatch::DispatchQueue> storeQueue;
    // The product knowledge and LE backend of charging-case identification (none by default).
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge;
    std::function<std::shared_ptr<platform::bluetooth::le::Central>()> makeCentral;
    // The last member, and so the first to be destroyed even without the reset in the destructor.
    std::unique_ptr<DeviceSettingsController2026> pane;
};

// The Host Swap switch, then the registry's three headsets, each row with its actions.
TEST_F(DevicePaneTest, LooksLikeItsGolden) {
    // The Host Swap switch above the list, on.
    auto values = std::make_shared<WexUI::InMemorySettingsScreenValues>();
    values->values[WexFoundation::SettingsKey::isMultiHostEnabled.rawValue] = true;
    environment->screenValues = values;
    show();
    WexTesting::expectMatchesGolden(pane->grab().toImage(), "settings-pane-devices");
}

// The Host Swap switch over the real settings store, as the user meets it:
// it shows the stored value, each click stores isMultiHostEnabled once, and a
// value stored by another hand (the picker, a pairing, another process)
// moves the switch without a write of the pane's.
TEST_F(DevicePaneTest, TheHostSwapSwitchStoresEachClickOnceAndFollowsTheStore) {
    using Writes = std::vector<std::pair<std::string, bool>>;
    // The switch carries the setting's raw key as its object name, so one string finds the widget
    // and also checks the recorded writes.
    const std::string key = WexFoundation::SettingsKey::isMultiHostEnabled.rawValue;
    // The writer stores on its own queue, so a click shows at once while the stored value follows
    // later; that is why the checks of the store wait.
    auto writer = WexCore::PreferenceWriter::make(prefs, store, platform::dispatch::DispatchQueue("devices-pane-writer"));
    auto values = std::make_shared<CountingScreenValues>(WexUI::makeSettingsScreenValues(writer));
    environment->screenValues = values;
    show();
    auto* toggle = WexTesting::find<QCheckBox>(pane.get(), QString::fromStdString(key));
    ASSERT_NE(toggle, nullptr);
    EXPECT_FALSE(toggle->isChecked()) << "off as stored (the default)";
    EXPECT_EQ(WexTesting::find<QLabel>(pane.get(), "hostSwapSwitchFootnote")->textFormat(), Qt::PlainText);

    WexTesting::click(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(WexTesting::waitFor([&] { return prefs->isMultiHostEnabled().wrappedValue(); })) << "stored";
    EXPECT_EQ(values->writes, (Writes{{key, true}}));
    settle();
    EXPECT_TRUE(toggle->isChecked()) << "the stored value shown back";

    // Written straight to the preferences, past the counting values, as another process would do
    // it. The switch has to follow, and the list of writes must stay at one.
    prefs->isMultiHostEnabled().setWrappedValue(false);
    EXPECT_TRUE(WexTesting::waitFor([&] { return !toggle->isChecked(); })) << "a change made elsewhere shows";
    settle();
    EXPECT_EQ(values->writes, (Writes{{key, true}})) << "shown, not written back";

    // Two quick clicks: the notices of the first, arriving after the second,
    // never show its value again.
    WexTesting::click(toggle);
    // The switch goes from off to on and back to off, adding a true and a false to the one earlier
    // write, three in all.
    WexTesting::click(toggle);
    EXPECT_FALSE(toggle->isChecked());
    EXPECT_EQ(values->writes, (Writes{{key, true}, {key, true}, {key, false}}));
    // Both writes are finished after this, so their notices are on the way. The rounds below give
    // them time to arrive, the older true among them, and the switch must stay off throughout.
    writer->queue().sync([] {});
    for (int round = 0; round < 3; ++round) {
        settle();
        EXPECT_FALSE(toggle->isChecked());
    }
    EXPECT_FALSE(prefs->isMultiHostEnabled().wrappedValue());

    // The writer's queued work ends before the preferences go.
    pane.reset();
    settle();
    writer->queue().sync([] {});
    environment->screenValues.reset();
}

TEST_F(DevicePaneTest, ClassicObserversExistOnlyWhileThePaneIsShown) {
    using Event = DevicesPaneClassicClient::Event;
    // A multiset, so an event registered twice would make the comparison fail where a set would
    // hide it.
    const std::multiset<Event> both{Event::deviceConnected, Event::deviceDisconnected};
    show();
    EXPECT_TRUE(pane->isObservingClassicClient()) << "observing also while the shell has no client yet";

    auto first = std::make_shared<FakeClassicClient>();
    shellClient->setWrappedValue(first);
    EXPECT_EQ(first->observerCount(), 1u);
    EXPECT_EQ(first->events(), both);

    pane->hide();
    EXPECT_EQ(first->observerCount(), 0u);
    EXPECT_TRUE(first->events().empty());
    EXPECT_FALSE(pane->isObservingClassicClient());
    auto second = std::make_shared<FakeClassicClient>();
    // The shell changes its client while the pane is hidden. Showing the pane again must register
    // with this second client, not with the first one it knew.
    shellClient->setWrappedValue(second);
    EXPECT_EQ(second->observerCount(), 0u) << "no registration while hidden";

    pane->show();
    EXPECT_EQ(second->observerCount(), 1u);
    EXPECT_EQ(second->events(), both);
    // Hiding and showing changes the registrations but keeps the list controller, and with it the
    // state the pane shows.
    EXPECT_EQ(listsMade, 1) << "one list controller serves everything";
}

TEST_F(DevicePaneTest, FoundChangedAndConnectionEventsRefreshOneRecordAndALostDeviceNone) {
    using Event = DevicesPaneClassicClient::Event;
    auto client = std::make_shared<FakeClassicClient>();
    shellClient->setWrappedValue(client);
    show();
    // Alpha and gamma stay as they were, so Beta Renamed in the names at the end shows that the
    // changed record came through.
    auto renamed = beta;
    renamed.name = "Beta Renamed";
    devices->setDevices({alpha, renamed, gamma});

    // deliver is run inside the loop, after the record of refreshes is cleared. An empty updatedID
    // says that the event must refresh nothing.
    struct Case {
        const char* what;
        std::function<void()> deliver;
        std::optional<std::string> updatedID;
    };
    // The changed event carries two different devices, alpha as the old record and beta as the new
    // one, so refreshing by the old one would show up as the wrong id. Gamma's loss refreshes
    // nothing, and its name is still listed at the end.
    const Case cases[] = {
        {"found", [&] { client->toObservers([&](auto& o) { o.classicDeviceFound(classic(alpha)); }); }, alpha.id},
        {"changed: the new record", [&] { client->toObservers([&](auto& o) { o.classicDeviceChanged(classic(alpha), classic(beta)); }); },
         beta.id},
        {"lost", [&] { client->toObservers([&](auto& o) { o.classicDeviceLost(classic(gamma)); }); }, std::nullopt},
        {"connected", [&] { client->send(Event::deviceConnected, classic(gamma)); }, gamma.id},
        {"disconnected", [&] { client->send(Event::deviceDisconnected, classic(alpha)); }, alpha.id},
        {"name changed (not followed)", [&] { client->send(Event::deviceNameChanged, classic(alpha)); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        list->singleUpdates.clear();
        c.deliver();
        if (!c.updatedID) {
            EXPECT_TRUE(list->singleUpdates.empty());
            // Leaves before the checks below, which index the first refresh and so need one to
            // exist.
            continue;
        }
        ASSERT_EQ(list->singleUpdates.size(), 1u);
        EXPECT_EQ(list->singleUpdates[0].first, *c.updatedID);
        // The address is compared with the one in the registry, looked up by id alone.
        EXPECT_EQ(list->singleUpdates[0].second, devices->fetch(*c.updatedID, std::nullopt)->address);
    }
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha Buds", "Beta Renamed", "Gamma Buds"}));
    EXPECT_EQ(list->fullUpdates, 0) << "no whole-list refresh";
}

TEST_F(DevicePaneTest, OneEnrollmentWindowWhichHostSwapPairingMovesAndOnlyItsCloseForgets) {
    show();
    WexTesting::click(WexTesting::find<QPushButton>(pane.get(), "addDeviceButton"));
    // The second click comes while the window is open and must bring back that window instead of
    // making another.
    WexTesting::click(WexTesting::find<QPushButton>(pane.get(), "addDeviceButton"));
    settle();
    EXPECT_EQ(enrollmentWindowsMade, 1);
    ASSERT_NE(pane->enrollmentWindow(), nullptr);
    EXPECT_TRUE(pane->enrollmentWindow()->isVisible());
    // Held on to, so that the same flow object can be recognised after the pairing is asked for.
    const auto flow = pane->enrollmentFlow();
    ASSERT_NE(flow, nullptr);
    EXPECT_EQ(flow->step()->id(), Wexlo::DeviceEnrollmentIntroStep::stepID());

    // Asked for while the flow stands at its first step: the flow moves on to pairing in the
    // window already open, and neither the window nor the flow is made anew.
    pane->presentHostSwapPairing();
    settle();
    EXPECT_EQ(enrollmentWindowsMade, 1);
    EXPECT_EQ(pane->enrollmentFlow(), flow);
    EXPECT_NE(std::dynamic_pointer_cast<StandInPairMacStep>(flow->step()), nullptr);

    // Another top-level window closing must not be taken for the enrollment window closing, or the
    // pane would forget a flow still in use.
    QWidget unrelated;
    unrelated.show();
    unrelated.close();
    EXPECT_NE(pane->enrollmentWindow(), nullptr);

    pane->enrollmentWindow()->close();
    settle();
    EXPECT_EQ(pane->enrollmentWindow(), nullptr);
    EXPECT_EQ(pane->enrollmentFlow(), nullptr);

    pane->presentHostSwapPairing();
    settle();
    // The second window of the test. This flow is new as well, and it goes to the pairing step
    // without stopping at the introduction.
    EXPECT_EQ(enrollmentWindowsMade, 2);
    EXPECT_NE(std::dynamic_pointer_cast<StandInPairMacStep>(pane->enrollmentFlow()->step()), nullptr)
        << "a new window opens at the pairing step";
}

// The whole pane, the Host Swap switch above the screen included, fills the
// window's content height (up to 650): the rows above the screen take from
// the screen, so its buttons stay at the window's foot instead of below it.
TEST_F(DevicePaneTest, ThePaneIsAtLeastTheContentHeightUpTo650AndNoTaller) {
    // Content height given and minimum expected, the smaller of the height and 650: 400 stays 400,
    // and 900 is cut to 650.
    const std::pair<double, int> cases[] = {{400, 400}, {650, 650}, {900, 650}};
    environment->screenValues = std::make_shared<WexUI::InMemorySettingsScreenValues>();
    show();
    ASSERT_NE(pane->screenWrapper(), nullptr);
    auto* wrapper = pane->screenWrapper();
    // The switch has to be inside the wrapper, otherwise the heights measured below would leave
    // its row out.
    ASSERT_NE(wrapper->findChild<QCheckBox*>(QStringLiteral("isMultiHostEnabled")), nullptr);
    for (const auto& [height, minimum] : cases) {
        pane->settingsWindowGeometry().setMaximumContentHeight(height);
        EXPECT_EQ(wrapper->minimumHeight(), minimum) << height;
        // Qt's value for no maximum: the screen may still grow when the user enlarges the window.
        EXPECT_EQ(wrapper->screen()->maximumHeight(), QWIDGETSIZE_MAX);
        // The layout's own need has to fit into the minimum just set, or the switch row and the
        // screen together would push the lower buttons out of view.
        EXPECT_LE(wrapper->layout()->minimumSize().height(), minimum) << "the rows and the screen need more than " << height;
    }
}

TEST_F(DevicePaneTest, TheBluetoothSettingsLinkGoesThroughTheOpenerAndAFailureSaysSo) {
    show();
    // The success comes first because a failure leaves its alert open, which would then be counted
    // in a later round.
    for (const bool opens : {true, false}) {
        bluetoothSettingsOpen = opens;
        WexTesting::click(WexTesting::find<QPushButton>(pane.get(), "headphoneSettingsButton"));
        EXPECT_EQ(alerts->openCount(), opens ? 0u : 1u);
    }
    EXPECT_EQ(bluetoothSettingsOpened, 2);
    EXPECT_EQ(alerts->presented().back().style, platform::ui::Alert::Style::critical);
}

TEST_F(DevicePaneTest, RemovingRefreshesTheListOnlyWhenConfirmed) {
    show();
    struct Case {
        const char* what;
        std::size_t answer;
        int updates;
        std::vector<std::string> names;
    };
    // The answer is the index of the alert's button, 0 for removing and 1 for cancelling. Cancel
    // runs first, since after the removal beta has no row left to click.
    const Case cases[] = {{"cancel", 1, 0, {"Alpha Buds", "Beta Buds", "Gamma Buds"}}, {"remove", 0, 1, {"Alpha Buds", "Gamma Buds"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Set back for each case, so the expected number is that of this answer alone.
        list->fullUpdates = 0;
        WexTesting::click(rowButton(beta, "removeButton"));
        ASSERT_EQ(alerts->openCount(), 1u);
        EXPECT_EQ(alerts->presented().back().messageText, "Remove Device");
        answer(c.answer);
        EXPECT_EQ(list->fullUpdates, c.updates);
        EXPECT_EQ(shownNames(), c.names);
    }
    // A removed device is kept in the registry as ignored, which is what keeps it out of the list.
    EXPECT_TRUE(devices->isIgnoredDevice(beta));

    // Offered only while a device is selected.
    auto* removeSelected = WexTesting::find<QPushButton>(pane.get(), "removeSelectedDevicesButton");
    EXPECT_FALSE(removeSelected->isEnabled());
    WexTesting::find<QCheckBox>(row(alpha), "selectDevice")->setChecked(true);
    EXPECT_TRUE(removeSelected->isEnabled());
    // Clearing the last selection has to disable the button again, so it follows the selection and
    // does not just switch on once.
    WexTesting::find<QCheckBox>(row(alpha), "selectDevice")->setChecked(false);
    EXPECT_FALSE(removeSelected->isEnabled());
    WexTesting::find<QCheckBox>(row(alpha), "selectDevice")->setChecked(true);
    WexTesting::find<QCheckBox>(row(gamma), "selectDevice")->setChecked(true);
    WexTesting::click(removeSelected);
    // The plural title tells this alert from the one for a single row. Beta went before, so
    // removing alpha and gamma leaves the list empty.
    EXPECT_EQ(alerts->presented().back().messageText, "Remove Devices");
    answer(0);
    EXPECT_TRUE(shownNames().empty());
}

// A removal with the settings file locked by another hand and the store queue
// busy: the answer returns at once, the GUI loop goes on and the list is kept;
// once both go the device is removed and the list shows it.
TEST_F(DevicePaneTest, ARemovalReturnsWhileTheFileIsLockedAndTheListFollowsAfter) {
    // Set before show(), because options() copies the queue into the pane's options.
    storeQueue.emplace("devices-store-tests");
    show();
    const auto suiteFile = group->path();
    list->fullUpdates = 0;
    {
        WexloSettingsTesting::SuiteLockHolder blocked(suiteFile, std::chrono::seconds(10));
        // Blocks the queue as well as the file, so the removal cannot even begin before the block
        // ends. Both holders give up after ten seconds.
        WexloSettingsTesting::StoreQueueHolder busy(*storeQueue, std::chrono::seconds(10));
        WexTesting::click(rowButton(beta, "removeButton"));
        ASSERT_EQ(alerts->presented().back().messageText, "Remove Device");
        answer(0);
        ASSERT_FALSE(blocked.released()) << "the answer waited for the settings file's lock";
        // Shared with the queued block, which could still run after a failed wait has ended the
        // test.
        auto ran = std::make_shared<bool>(false);
        platform::dispatch::mainQueue().async([ran] { *ran = true; });
        EXPECT_TRUE(WexTesting::waitFor([ran] { return *ran; }, std::chrono::seconds(5))) << "the GUI loop stopped";
        EXPECT_EQ(list->fullUpdates, 0);
        EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha Buds", "Beta Buds", "Gamma Buds"}));
        // Nothing may be stored yet: with the queue held, a device already ignored would have been
        // written from the thread that gave the answer.
        EXPECT_FALSE(devices->isIgnoredDevice(beta)) << "stored on the GUI thread";
        ASSERT_FALSE(blocked.released() || busy.released()) << "the test took longer than the lock's bound";
    }
    // Leaving the block freed the queue and the file. One full refresh has to follow the stored
    // removal, not come before it.
    EXPECT_TRUE(WexTesting::waitFor([&] { return list->fullUpdates == 1; }));
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Alpha Buds", "Gamma Buds"}));
    EXPECT_TRUE(devices->isIgnoredDevice(beta));
    // Waits for the queue's remaining work while the registry and the fixture still exist.
    storeQueue->sync([] {});
}

TEST_F(DevicePaneTest, RowActionsReachTheRightDevice) {
    show();
    WexTesting::click(rowButton(gamma, "batteryAlertsButton"));
    WexTesting::click(rowButton(alpha, "statisticsButton"));
    // Two different rows are used, so a callback bound to the wrong row, or called twice, changes
    // one of these lists.
    EXPECT_EQ(batteryAlertsFor, std::vector<std::string>{gamma.id});
    EXPECT_EQ(statisticsFor, std::vector<std::string>{alpha.id});
    EXPECT_EQ(WexTesting::find<QLabel>(row(alpha), "deviceName")->textFormat(), Qt::PlainText);

    WexTesting::click(rowButton(alpha, "renameButton"));
    Wexlo::RenameDeviceViewController* sheet = nullptr;
    for (auto* widget : QApplication::topLevelWidgets()) {
        // The rename sheet is a window of its own and not a child of the pane, so it is searched
        // for among the top-level widgets by type. Hidden ones are passed over.
        if (auto* found = dynamic_cast<Wexlo::RenameDeviceViewController*>(widget); found && found->isVisible()) sheet = found;
    }
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->textField()->text(), "Alpha Buds");
    sheet->textField()->setText("Ann's Buds");
    WexTesting::click(sheet->renameButton());
    settle();
    // Read back through the list, so the new name went from the sheet into the registry and from
    // there into the pane's rows; alpha still comes first.
    EXPECT_EQ(shownNames().front(), "Ann's Buds");
}

TEST_F(DevicePaneTest, TheFactoryMakesEveryPaneNamedByItsTabAndTheDevicesAndAdvancedPanesFromTheirOptions) {
    // The factory lives only inside this call, so the panes handed back must not depend on it. The
    // map owns each pane and destroys it at the end of the test.
    const auto panesOf = [this](Wexlo::SettingsPaneOptions options) {
        const Wexlo::SettingsPaneFactory factory(environment, std::move(options));
        std::map<Wexlo::SettingsTab, std::unique_ptr<QWidget>> panes;
        for (const auto tab : Wexlo::allSettingsTabs) panes[tab].reset(factory.makePane(tab));
        return panes;
    };
    auto bare = panesOf({});
    for (const auto& [tab, pane] : bare) {
        EXPECT_EQ(pane->objectName().toStdString(), std::string(Wexlo::identifier(tab)) + "Pane");
    }
    // Without options for them, the devices and advanced tabs still get a pane with the right
    // name, but not the full controllers. The advanced one is at least a settings pane of the
    // common base.
    EXPECT_EQ(dynamic_cast<DeviceSettingsController2026*>(bare.at(Wexlo::SettingsTab::devices).get()), nullptr);
    EXPECT_EQ(dynamic_cast<Wexlo::AdvancedSettingsController*>(bare.at(Wexlo::SettingsTab::advanced).get()), nullptr);
    EXPECT_NE(dynamic_cast<Wexlo::SettingsBaseController*>(bare.at(Wexlo::SettingsTab::advanced).get()), nullptr);

    int advancedAsked = 0;
    // Options are given as functions, so they are made when the factory needs them; the counter
    // shows that this happens once for the advanced pane.
    auto panes = panesOf({.devices = [this] { return options(); },
                          .advanced = [this, &advancedAsked] {
                              ++advancedAsked;
                              return Wexlo::AdvancedPaneOptions{.clearAssetCaches = [](auto) {},
                                                                .cleanChronoCache = [] {},
                                                                .restartNotificationCenter = [](auto) {},
                                                                .prefs = options().prefs,
                                                                .hostDeviceName = [] { return std::string("This computer"); }};
                          }});
    EXPECT_NE(dynamic_cast<DeviceSettingsController2026*>(panes.at(Wexlo::SettingsTab::devices).get()), nullptr);
    EXPECT_NE(dynamic_cast<Wexlo::AdvancedSettingsController*>(panes.at(Wexlo::SettingsTab::advanced).get()), nullptr);
    EXPECT_EQ(panes.at(Wexlo::SettingsTab::devices)->objectName(), "devicesPane");
    EXPECT_EQ(advancedAsked, 1);
}

// A headset whose product has a smart charging case, its buds and case as
// they advertise while the user opens the case, places the buds and closes it.
namespace CaseIdentification {

const std::string kHeadsetID = "6F1B2C3D-0000-4000-8000-00000000AB01";
const char* const kBuds = "5A:11:22:33:44:55";
const char* const kCase = "6B:00:00:00:00:01";

// The knowledge that makes a headset eligible for identification: a product with a smart case, and
// the case's own product entry pointing back at it.
std::shared_ptr<WexFoundation::DeviceKnowledgeManager> smartCaseKnowledge() {
    WexFoundation::DeviceCharacteristicsMap map;
    WexFoundation::HeadsetProperties pro;
    pro.marketingName = "ZorPods Pro";
    pro.hasChargingCase = true;
    pro.hasSmartCase = true;
    pro.productID = 0x200E;
    pro.chargingCaseProductID = 0x2024;
    map.headsets["Device1,8206"] = pro;
    // Headset and case refer to each other: 0x2024 is the case id set on the headset above, and
    // 0x200E is the headset's product id. The keys use decimal, so 0x200E appears as 8206 in the
    // headset's key and 0x2024 becomes 8228 here.
    map.chargingCases[std::to_string(0x2024)] = {0x2024, 0x200E, "ZorPods Pro Case", false};
    auto knowledge = std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>();
    knowledge->setMap(map);
    return knowledge;
}

// Bud status 0x2B: both worn; 0x65: both in the case. Case state 01: lid
// open, 09: closed. The case's bud levels 7F: no bud inside.
std::vector<platform::bluetooth::le::ReplayLine> enrollmentRun() {
    // Builds one advertisement in the replay's JSON form and parses it with the real parser. The
    // address type is random for buds and case alike, and the identifier expected later depends on
    // it.
    const auto line = [](int t, const char* address, const std::string& mfg) {
        return platform::bluetooth::le::parseReplayLine("{\"t\": " + std::to_string(t) + ", \"address\": \"" + address +
                                                        "\", \"type\": \"random\", \"rssi\": -50, \"mfg\": \"" + mfg + "\"}");
    };
    // 36 hex digits, 18 bytes of filler, the same behind each of the buds' records.
    const std::string budTail(36, '0');
    const char* const caseAddress = kCase;
    // Buds and case take turns: the buds are worn, the case appears with no bud inside, the buds
    // report being in the open case, the case reports their levels, and then the lid closes and
    // the case is heard once more.
    return {line(1, kBuds, "4c000719010e202b880500" + budTail),
            line(2, caseAddress, "4c0012020001070701242001507f7f"),
            line(3, kBuds, "4c000719010e2065880501" + budTail),
            line(4, caseAddress, "4c0012020001070701242001503c3c"),
            line(5, kBuds, "4c000719010e2065880509" + budTail),
            line(6, caseAddress, "4c0012020001070701242000503c3c")};
}

} // namespace CaseIdentification

// Sets up the registry, the knowledge and the replay in its constructor, before a test can call
// show(), so options() finds them filled in.
class ChargingCasePaneTest : public DevicePaneTest {
protected:
    ChargingCasePaneTest() {
        auto headset = PreferencesTesting::storedHeadset(CaseIdentification::kHeadsetID, CaseIdentification::kBuds);
        headset.name = "Zed's Pods";
        // Together with the pid below it has to match the key and product id in
        // smartCaseKnowledge(); 0x200E is 8206 in decimal.
        headset.model = "Device1,8206";
        headset.pid = 0x200E;
        devices->setDevices({alpha, headset});
        knowledge = CaseIdentification::smartCaseKnowledge();
        // Makes a new replay for each request and counts it. The replay runs on the test clock, so
        // its lines come as the tests advance that clock.
        makeCentral = [this] {
            ++centralsMade;
            auto central = std::make_shared<platform::bluetooth::le::ReplayCentral>(CaseIdentification::enrollmentRun(), clock);
            central->begin();
            return central;
        };
    }

    // The headset's id is part of the button's name, so a headset that is not offered the
    // identification gives null.
    QPushButton* identifyButton(const std::string& id) {
        return WexTesting::find<QPushButton>(pane.get(), QStringLiteral("identifyChargingCaseButton.") + QString::fromStdString(id));
    }
    QString status() { return WexTesting::find<QLabel>(pane.get(), "chargingCaseEnrollmentStatus")->text(); }
    // Plays the replay a second at a time until the status reads `text` (at most 20 s of it).
    bool playUntilStatus(const QString& text) {
        // Stops at the first match, so a later status cannot overwrite the one waited for. The
        // comparison after the loop also covers a match reached in the last second.
        for (int second = 0; second < 20 && status() != text; ++second) {
            clock.advance(std::chrono::seconds(1));
            settle();
        }
        return status() == text;
    }

    int centralsMade = 0;
};

TEST_F(ChargingCasePaneTest, OnlyTheSmartCaseHeadsetIsOfferedAndItsIdentifiedCaseIsLinkedInTheRegistry) {
    show();
    EXPECT_EQ(identifyButton(alpha.id), nullptr);
    auto* button = identifyButton(CaseIdentification::kHeadsetID);
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), "Identify Charging Case of Zed's Pods");

    WexTesting::click(button);
    settle();
    // Checked before the clock moves on, so this is the prompt that the click itself brings up,
    // not an answer to an advertisement.
    EXPECT_EQ(status(), "Open the charging case.");
    ASSERT_TRUE(playUntilStatus("Charging case identified.")) << status().toStdString();
    EXPECT_EQ(centralsMade, 1);

    // Linked both ways in the registry the pane and the helper share.
    const auto headsetID = *WexBase::UUID::fromString(CaseIdentification::kHeadsetID);
    // The case has no id of its own in the replay; its identifier is derived from the address and
    // the address type, which must be the random type used in the replay lines.
    const auto caseID = platform::bluetooth::le::peripheralIdentifier(
        *platform::bluetooth::BluetoothAddress::fromString(CaseIdentification::kCase), platform::bluetooth::AddressType::random);
    // Whole maps are compared, one pair in each and the second the reverse of the first, so an
    // extra link, for alpha say, would fail as well.
    EXPECT_EQ(devices->knownChargingCaseIDByDeviceID(), (std::map<WexBase::UUID, WexBase::UUID>{{headsetID, caseID}}));
    EXPECT_EQ(devices->deviceIDByKnownChargingCaseID(), (std::map<WexBase::UUID, WexBase::UUID>{{caseID, headsetID}}));
}

TEST_F(ChargingCasePaneTest, WithoutBluetoothThePaneSaysTheIdentificationFailedAndLinksNothing) {
    // Replaces the fixture's replay before show() copies it. The exception stands for a system
    // where no central can be made; the pane has to catch it and turn it into a status text.
    makeCentral = []() -> std::shared_ptr<platform::bluetooth::le::Central> { throw std::runtime_error("no system bus"); };
    show();
    WexTesting::click(identifyButton(CaseIdentification::kHeadsetID));
    settle();
    // The text comes from the session's own constant, so a failure to start reads the same as the
    // session's other use of that message.
    EXPECT_EQ(status().toStdString(), WexCore::ChargingCaseEnrollmentSession::failureMessage);
    // A failed attempt must leave the registry as it was, with no half-made link.
    EXPECT_TRUE(devices->knownChargingCaseIDByDeviceID().empty());
}

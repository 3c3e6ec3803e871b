// The Host Swap picker as a user meets it, over a model the test drives:
// sending checked peripherals to a chosen computer and receiving from
// nearby ones, by mouse and by keys, the transfer's state texts and errors
// as they arrive (from another thread, as a driver sends them), cancel, the
// empty states, the prompt while Host Swap is off; names from other
// computers as plain text; the look of each state.

#include "WexUI/Qt/HostSwapPickerWindow.hpp"
#include "WexUI/HostSwap/HostSwapPickerModel.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"
#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexBase/UnfairLock.hpp"

#include "testing/ui/GoldenImage.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <gtest/gtest.h>

#include <thread>

namespace WexUI {
namespace {

using Strings = WexFoundation::LocalizedStrings;
using State = WexCore::ModernHostSwapTransferState;
using Reachability = HostSwapPickerComputer::Reachability;

// A model the test fills and whose calls it reads; observers are told from
// whichever thread the test changes it on.
class FakePickerModel final : public HostSwapPickerModel {
public:
    // Stands in for the transfer machinery without moving anything. Calls from the window are
    // counted or recorded, while the test plays the other side: change() alters the lists and
    // report() sends transfer states. The window gets its data through snapshot() and learns of
    // news through the two observers.
    explicit FakePickerModel(HostSwapPickerSnapshot snapshot) : snapshot_(std::move(snapshot)) {}

    HostSwapPickerSnapshot snapshot() const override {
        // Returns a copy made under the lock, so the caller can go on reading it while another
        // thread edits the original.
        WexBase::UnfairLockGuard guard(lock_);
        return snapshot_;
    }
    WexBase::Cancellable observe(std::function<void()> changed) override {
        // The subject's bool carries no meaning. It merely wakes the observer, which has to fetch
        // the new lists through snapshot().
        return changed_.sink([changed = std::move(changed)](const bool&) { changed(); });
    }
    WexBase::Cancellable observeTransfers(std::function<void(const HostSwapPickerTransferUpdate&)> updated) override {
        return updated_.sink(std::move(updated));
    }
    // Counts the request and leaves the snapshot as it is. A test that wants Host Swap on
    // afterwards has to say so through change().
    void enableHostSwap() override { ++enables; }
    // Records the request and starts nothing, so a transfer goes on exactly as far as the test
    // reports it.
    void startSend(const std::vector<std::string>& peripheralIDs, const std::string& destinationID) override {
        sent.push_back({peripheralIDs, destinationID});
    }
    void startReceive(const std::vector<HostSwapPickerRemoteChoice>& choices) override { received.push_back(choices); }
    void cancel() override { ++cancels; }

    void change(const std::function<void(HostSwapPickerSnapshot&)>& edit) {
        {
            WexBase::UnfairLockGuard guard(lock_);
            edit(snapshot_);
        }
        // Sent after the guard's block has ended. An observer may call snapshot(), which takes the
        // same lock, and would block if it were still held here.
        changed_.send(true);
    }
    // Told from a thread of its own, as the transfer driver tells.
    void report(HostSwapPickerTransferUpdate update) {
        // The join means that the observers have been called by the time report() returns. The
        // window still has to bring the news over to its own thread, so tests wait for the effect
        // instead of checking it at once.
        std::thread([this, update] { updated_.send(update); }).join();
    }

    struct Send {
        std::vector<std::string> peripherals;
        std::string destination;
    };
    // These records have no lock: the window fills them while it handles a click or key, and the
    // test reads them afterwards on the same thread.
    std::vector<Send> sent;
    std::vector<std::vector<HostSwapPickerRemoteChoice>> received;
    int enables = 0;
    int cancels = 0;

private:
    // Mutable because snapshot() is const and still has to lock.
    mutable WexBase::UnfairLock lock_;
    HostSwapPickerSnapshot snapshot_ WEX_GUARDED_BY(lock_);
    WexFoundation::Subject<bool> changed_;
    WexFoundation::Subject<HostSwapPickerTransferUpdate> updated_;
};

// Two local peripherals, three destinations and two nearby computers with peripherals of their
// own. Studio (c1) and Laptop (c2) appear both as destinations and as sources under the same ids,
// while Attic (c3) is a destination alone. The three destinations cover three kinds of
// reachability.
HostSwapPickerSnapshot fullSnapshot() {
    return {
        .isHostSwapEnabled = true,
        .localPeripherals = {{"h1", "Ann's Headphones"}, {"m1", "Desk Mouse"}},
        .destinations = {{"c1", "Studio", Reachability::connected},
                         {"c2", "Laptop", Reachability::sleeping},
                         {"c3", "Attic", Reachability::notConnected}},
        .remoteGroups = {{{"c1", "Studio", Reachability::connected}, {{"r1", "Studio Buds"}, {"r2", "Travel Speaker"}}},
                         {{"c2", "Laptop", Reachability::sleeping}, {{"r3", "Laptop Headset"}}}},
    };
}

// Opens a real picker window over the fake model. Widgets are looked up by object name on every
// use instead of being stored, because a changed snapshot can add or remove rows.
class HostSwapPickerWindowTest : public ::testing::Test {
protected:
    // May be called again within one test: the new model and window replace the old ones, so
    // nothing the user chose carries over.
    void open(HostSwapPickerSnapshot snapshot) {
        model = std::make_shared<FakePickerModel>(std::move(snapshot));
        window = std::make_unique<HostSwapPickerWindow>(model);
        window->resize(440, window->sizeHint().height());
        window->show();
        ASSERT_TRUE(WexTesting::waitFor([&] { return window->isVisible(); }));
    }

    template <class T>
    T* find(const QString& name) const {
        return WexTesting::find<T>(window.get(), name);
    }
    QPushButton* action() const { return find<QPushButton>("hostSwapPickerAction"); }
    // Reads through the label without a null check, so the window must be open and have its status
    // label.
    QString status() const { return find<QLabel>("hostSwapPickerStatus")->text(); }
    // A missing widget and a hidden one both count as not shown. isVisible also takes the parents
    // into account, so a part on a hidden page is not shown either.
    bool shows(const QString& name) const {
        auto* widget = find<QWidget>(name);
        return widget && widget->isVisible();
    }
    void expectLooks(const char* golden) {
        // A part shown or hidden asks its parent's layout to measure again on
        // a later turn, one level up at a time: the window's size hint reads
        // the old height until they all ran.
        for (int level = 0; level < 8; ++level) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        // Takes the height only after the layout requests have run. The wait then makes sure that
        // the window really has that height before it is drawn.
        window->resize(440, window->sizeHint().height());
        ASSERT_TRUE(WexTesting::waitFor([&] { return window->height() == window->sizeHint().height(); }));
        // Every state that is compared with a picture is also checked for labels that would
        // interpret markup.
        WexTesting::expectPlainTextOnly(window.get());
        WexTesting::expectMatchesGolden(window->grab().toImage(), golden);
    }
    // h1 gets its own name and any other id is called "Studio Buds", so a test that compares a
    // name in the status should use h1. Set finished on the last update of a peripheral: the
    // window counts on it to know when the transfer is over.
    static HostSwapPickerTransferUpdate update(const std::string& id, State state, bool finished = false) {
        return {.peripheralID = id, .peripheralName = id == "h1" ? "Ann's Headphones" : "Studio Buds",
                .otherComputerName = "Studio", .state = std::move(state), .finished = finished};
    }

    std::shared_ptr<FakePickerModel> model;
    std::unique_ptr<HostSwapPickerWindow> window;
};

TEST_F(HostSwapPickerWindowTest, SendMovesTheCheckedPeripheralsToTheChosenComputerAndShowsEachState) {
    open(fullSnapshot());
    // The text in brackets comes from the computer's reachability and not from its name.
    EXPECT_EQ(find<QRadioButton>("hostSwapPickerDestination.c2")->text(), "Laptop (Sleeping)");
    EXPECT_EQ(find<QRadioButton>("hostSwapPickerDestination.c3")->text(), "Attic (Not Connected)");
    // Nothing is checked yet, and the footnote already uses the first local peripheral as its
    // example.
    EXPECT_EQ(find<QLabel>("hostSwapPickerFootnote")->text().toStdString(),
              WexFoundation::FormatString::format(Strings::loc_HostSwapPickerFootnoteSendFormat(), "Ann's Headphones"));
    EXPECT_EQ(action()->text().toStdString(), Strings::loc_HostSwapSendButton());
    EXPECT_FALSE(action()->isEnabled()) << "nothing checked, no destination";

    // Sending needs both a peripheral and a destination. They are given one at a time to show that
    // the first alone does not enable the button.
    WexTesting::click(find<QCheckBox>("hostSwapPickerLocalPeripheral.h1"));
    EXPECT_FALSE(action()->isEnabled()) << "no destination yet";
    WexTesting::click(find<QRadioButton>("hostSwapPickerDestination.c1"));
    ASSERT_TRUE(action()->isEnabled());
    expectLooks("host-swap-picker-send");

    // A computer appearing meanwhile keeps what the user chose.
    model->change([](HostSwapPickerSnapshot& snapshot) { snapshot.destinations.push_back({"c4", "Den"}); });
    // The new row proves that the window has taken in the changed lists. Checking the choices
    // before that would pass without testing anything.
    ASSERT_TRUE(WexTesting::waitFor([&] { return find<QRadioButton>("hostSwapPickerDestination.c4") != nullptr; }));
    EXPECT_TRUE(find<QCheckBox>("hostSwapPickerLocalPeripheral.h1")->isChecked());
    EXPECT_TRUE(find<QRadioButton>("hostSwapPickerDestination.c1")->isChecked());
    // The window may be higher than its hint but not lower, so this compares with "at least" and
    // not with equality.
    EXPECT_TRUE(WexTesting::waitFor([&] { return window->height() >= window->sizeHint().height(); }))
        << "the longer list is not cut off";

    WexTesting::click(action());
    // Checked without waiting, because the window calls the model while it handles the click. Desk
    // Mouse was not checked and must not be in the list.
    ASSERT_EQ(model->sent.size(), 1u);
    EXPECT_EQ(model->sent[0].peripherals, std::vector<std::string>{"h1"});
    EXPECT_EQ(model->sent[0].destination, "c1");
    // The button changes before any state has arrived: starting alone puts the window into its
    // transferring state.
    EXPECT_EQ(action()->text().toStdString(), Strings::loc_HostSwapSendingProgress());
    EXPECT_FALSE(action()->isEnabled());
    EXPECT_FALSE(find<QCheckBox>("hostSwapPickerLocalPeripheral.m1")->isEnabled()) << "the lists wait for the transfer";

    model->report(update("h1", State::LocalDeviceReleasing{}));
    ASSERT_TRUE(WexTesting::waitFor([&] { return status() == "Disconnecting Ann's Headphones"; })) << status().toStdString();
    // The code to type on the device has to be visible to the user. The test looks for the digits
    // alone and leaves the wording around them open.
    model->report(update("h1", State::RemoteDevicePINCodeEntry{{"0000"}}));
    ASSERT_TRUE(WexTesting::waitFor([&] { return status().contains("0000"); }));
    expectLooks("host-swap-picker-sending");

    // The headset moved, and this computer no longer lists it: only the
    // outcome shows, never the empty list's "no supported peripherals".
    model->report(update("h1", State::RemoteHostAcquiredDevice{}, true));
    model->change([](HostSwapPickerSnapshot& snapshot) { std::erase_if(snapshot.localPeripherals, [](auto& p) { return p.id == "h1"; }); });
    ASSERT_TRUE(WexTesting::waitFor([&] { return status() == "Now connected to Studio"; })) << status().toStdString();
    EXPECT_FALSE(window->isTransferring());
    // Waits until the row is gone, since the checks below are about the window after it has taken
    // in the shorter list. Made earlier, they could miss an empty-list message that appears with
    // that change.
    ASSERT_TRUE(WexTesting::waitFor([&] { return find<QCheckBox>("hostSwapPickerLocalPeripheral.h1") == nullptr; }));
    for (const char* name : {"hostSwapPickerNoLocalPeripherals", "hostSwapPickerLocalPeripherals", "hostSwapPickerDestinations",
                             "hostSwapPickerDirectionSend", "hostSwapPickerQuestion", "hostSwapPickerFootnote",
                             "hostSwapPickerHint", "hostSwapPickerCancel"}) {
        EXPECT_FALSE(shows(name)) << name;
    }
    EXPECT_TRUE(shows("hostSwapPickerStatus"));
    // The same button that started the transfer now closes the window, so the click below must not
    // reach startSend again.
    EXPECT_EQ(action()->text().toStdString(), Strings::loc_DoneButtonTitle());
    ASSERT_TRUE(action()->isEnabled());
    expectLooks("host-swap-picker-sent");
    WexTesting::click(action());
    EXPECT_FALSE(window->isVisible()) << "Done closes the window";
    EXPECT_EQ(model->sent.size(), 1u) << "and sends nothing more";
}

TEST_F(HostSwapPickerWindowTest, KeysCheckPeripheralsChooseTheDestinationStartAndCancel) {
    open(fullSnapshot());
    auto* first = find<QCheckBox>("hostSwapPickerLocalPeripheral.h1");
    auto* second = find<QCheckBox>("hostSwapPickerLocalPeripheral.m1");
    // The test starts from the focus the window sets by itself, so a user can begin with the keys
    // straight away.
    ASSERT_TRUE(WexTesting::waitFor([&] { return first->hasFocus(); })) << "shown, the first row has the focus";
    EXPECT_EQ(find<QLabel>("hostSwapPickerHint")->text().toStdString(), Strings::loc_HostSwapNavigationInstructionsSource());
    WexTesting::key(first, Qt::Key_Down);
    ASSERT_TRUE(WexTesting::waitFor([&] { return second->hasFocus(); }));
    WexTesting::key(second, Qt::Key_Space);
    EXPECT_TRUE(second->isChecked());
    EXPECT_FALSE(first->isChecked());
    // Down on the last row neither wraps to the first nor moves on to the destinations.
    WexTesting::key(second, Qt::Key_Down);
    EXPECT_TRUE(second->hasFocus()) << "the last row keeps the focus";

    auto* studio = find<QRadioButton>("hostSwapPickerDestination.c1");
    auto* laptop = find<QRadioButton>("hostSwapPickerDestination.c2");
    // The arrows stay within one list, so the test moves the focus to the other list itself. The
    // hint follows the list that has the focus.
    studio->setFocus();
    ASSERT_TRUE(WexTesting::waitFor([&] { return studio->hasFocus(); }));
    EXPECT_EQ(find<QLabel>("hostSwapPickerHint")->text().toStdString(),
              Strings::loc_HostSwapNavigationInstructionsDestination());
    // An ordinary group of Qt radio buttons checks the button that an arrow key moves to. Here
    // moving and choosing are separate steps, so a user can pass over a computer without selecting
    // it.
    WexTesting::key(studio, Qt::Key_Down);
    ASSERT_TRUE(WexTesting::waitFor([&] { return laptop->hasFocus(); }));
    EXPECT_FALSE(laptop->isChecked()) << "moving does not choose";
    // Return does two things in one press: it checks the focused computer and, as Desk Mouse is
    // already checked, starts the transfer to it.
    WexTesting::key(laptop, Qt::Key_Return);
    EXPECT_TRUE(laptop->isChecked());
    ASSERT_EQ(model->sent.size(), 1u) << "return chose the destination and started";
    EXPECT_EQ(model->sent[0].peripherals, std::vector<std::string>{"m1"});
    EXPECT_EQ(model->sent[0].destination, "c2");

    // Escape cancels the running transfer; the window stays until it ends.
    WexTesting::key(window.get(), Qt::Key_Escape);
    // The cancel is a request, and the transfer counts as running until its last state arrives.
    // Closing now would take away the place where the outcome is shown.
    EXPECT_EQ(model->cancels, 1);
    EXPECT_TRUE(window->isVisible());
    // The fake does not react to cancel(), so the test sends the final state itself.
    model->report(update("m1", State::Cancelled{}, true));
    ASSERT_TRUE(WexTesting::waitFor([&] { return !window->isTransferring(); }));
    EXPECT_EQ(status().toStdString(), Strings::locErrorOperationCancelledShort());
    WexTesting::key(window.get(), Qt::Key_Escape);
    // Still 1: after the end of the transfer Escape is no longer passed on to the model.
    EXPECT_EQ(model->cancels, 1);
    EXPECT_FALSE(window->isVisible()) << "with nothing running Escape closes";
}

TEST_F(HostSwapPickerWindowTest, ReceiveTransfersThePickedPeripheralsAndShowsTheirErrors) {
    open(fullSnapshot());
    WexTesting::click(find<QRadioButton>("hostSwapPickerDirectionReceive"));
    ASSERT_TRUE(WexTesting::waitFor([&] { return shows("hostSwapPickerRemotePeripherals"); }));
    EXPECT_EQ(find<QLabel>("hostSwapPickerRemoteComputer.c2")->text(), "Laptop (Sleeping)");
    EXPECT_EQ(action()->text().toStdString(), Strings::loc_HostSwapTransferButton());
    // As when sending, the footnote has a name before anything is picked, here that of the first
    // nearby computer.
    EXPECT_EQ(find<QLabel>("hostSwapPickerFootnote")->text().toStdString(),
              WexFoundation::FormatString::format(Strings::loc_HostSwapPickerFootnoteReceiveFormat(), "Studio"));
    EXPECT_FALSE(action()->isEnabled());

    // The names join computer id and peripheral id. One peripheral from each of two computers is
    // picked, so a single request has to cover both sources.
    WexTesting::click(find<QCheckBox>("hostSwapPickerRemotePeripheral.c1.r1"));
    WexTesting::click(find<QCheckBox>("hostSwapPickerRemotePeripheral.c2.r3"));
    expectLooks("host-swap-picker-receive");
    WexTesting::click(action());
    ASSERT_EQ(model->received.size(), 1u);
    // Each choice pairs the computer with the peripheral. The extra parentheses are needed because
    // the macro would otherwise split its arguments at the commas inside the braces.
    EXPECT_EQ(model->received[0], (std::vector<HostSwapPickerRemoteChoice>{{"c1", "r1"}, {"c2", "r3"}}));
    EXPECT_EQ(action()->text().toStdString(), Strings::loc_HostSwapTransferringProgress());

    model->report(update("r1", State::LocalDeviceAcquiring{}));
    // Marked as finished, but for r1 alone. The window has to count the picked peripherals and
    // keep transferring until r3 has ended too.
    model->report(update("r1", State::Failed{{WexCore::HostSwapTransferOperationError::pairingFailed()}}, true));
    ASSERT_TRUE(WexTesting::waitFor([&] { return status().toStdString() == Strings::locErrorFailedToConnectAccessory(); }))
        << status().toStdString();
    EXPECT_TRUE(window->isTransferring()) << "the second transfer still runs";
    model->report(update("r3", State::RemoteHostRejectedTransfer{{WexCore::HostSwapTransferOperationError::timedOut()}}, true));
    ASSERT_TRUE(WexTesting::waitFor([&] { return !window->isTransferring(); }));
    // Both errors stay visible, one to a line: the second failure is added below the first instead
    // of replacing it.
    EXPECT_EQ(status().toStdString(),
              Strings::locErrorFailedToConnectAccessory() + "\n" + Strings::locErrorTransferTimedOut());
    // Nothing moved: the lists are back to try again.
    EXPECT_TRUE(shows("hostSwapPickerRemotePeripherals"));
    EXPECT_TRUE(find<QCheckBox>("hostSwapPickerRemotePeripheral.c1.r1")->isEnabled());
    EXPECT_EQ(action()->text().toStdString(), Strings::loc_HostSwapTransferButton());
    expectLooks("host-swap-picker-receive-failed");

    // Tried again: one moved here, the other failed; what did not move can be tried once more.
    WexTesting::click(action());
    // Nothing was picked again before the second click, so the earlier picks must have survived
    // the failure.
    ASSERT_EQ(model->received.size(), 2u);
    // One of two moved. The Done page seen after a complete send must not appear here, because the
    // peripheral that failed would then be out of reach.
    model->report(update("r1", State::LocalDeviceAcquired{}, true));
    model->report(update("r3", State::Failed{{WexCore::HostSwapTransferOperationError::pairingFailed()}}, true));
    ASSERT_TRUE(WexTesting::waitFor([&] { return !window->isTransferring(); }));
    EXPECT_TRUE(shows("hostSwapPickerRemotePeripherals"));
    EXPECT_EQ(action()->text().toStdString(), Strings::loc_HostSwapTransferButton());
}

TEST_F(HostSwapPickerWindowTest, EmptyListsShowWhatIsMissing) {
    // One row per empty state: which parts show, which stay hidden and what the footnote says. An
    // empty name means that the state has no golden picture and is checked by its parts alone.
    struct Case {
        const char* name;
        HostSwapPickerSnapshot snapshot;
        bool receive;
        std::vector<QString> shown;
        std::vector<QString> hidden;
        std::string footnote;
    };
    // A computer to send to but nothing to send: the destinations are listed, and the button still
    // has to stay disabled.
    HostSwapPickerSnapshot onlyDestinations{.isHostSwapEnabled = true, .destinations = {{"c1", "Studio"}}};
    // A computer was found but offers nothing. This differs from still looking for computers: the
    // message is another one, the computer gets no heading, and the footnote can already name it.
    HostSwapPickerSnapshot computersWithoutPeripherals{.isHostSwapEnabled = true,
                                                       .remoteGroups = {{{"c1", "Studio"}, {}}}};
    const std::vector<Case> cases = {
        {"host-swap-picker-send-empty", {.isHostSwapEnabled = true}, false,
         {"hostSwapPickerNoLocalPeripherals", "hostSwapPickerLooking.send", "hostSwapPickerLookingFootnote.send"},
         {"hostSwapPickerLocalPeripherals", "hostSwapPickerDestinations", "hostSwapPickerHint"},
         Strings::loc_HostSwapPickerFootnoteSendGeneric()},
        {"", onlyDestinations, false, {"hostSwapPickerNoLocalPeripherals", "hostSwapPickerDestinations"},
         {"hostSwapPickerLooking.send"}, Strings::loc_HostSwapPickerFootnoteSendGeneric()},
        {"host-swap-picker-receive-looking", {.isHostSwapEnabled = true}, true,
         {"hostSwapPickerLooking.receive", "hostSwapPickerLookingFootnote.receive"},
         {"hostSwapPickerNoRemotePeripherals", "hostSwapPickerRemotePeripherals"},
         Strings::loc_HostSwapPickerFootnoteReceiveGeneric()},
        {"host-swap-picker-receive-none", computersWithoutPeripherals, true, {"hostSwapPickerNoRemotePeripherals"},
         {"hostSwapPickerLooking.receive", "hostSwapPickerRemotePeripherals", "hostSwapPickerRemoteComputer.c1"},
         WexFoundation::FormatString::format(Strings::loc_HostSwapPickerFootnoteReceiveFormat(), "Studio")},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A fresh window for every case starts in the send direction again, so only the receive
        // cases have to switch.
        open(test.snapshot);
        if (test.receive) WexTesting::click(find<QRadioButton>("hostSwapPickerDirectionReceive"));
        for (const auto& name : test.shown) EXPECT_TRUE(shows(name)) << name.toStdString();
        for (const auto& name : test.hidden) EXPECT_FALSE(shows(name)) << name.toStdString();
        // Holds for every case, since each of them lacks something to transfer.
        EXPECT_FALSE(action()->isEnabled());
        EXPECT_EQ(find<QLabel>("hostSwapPickerFootnote")->text().toStdString(), test.footnote);
        if (*test.name) expectLooks(test.name);
    }
}

TEST_F(HostSwapPickerWindowTest, WhileHostSwapIsOffThePickerOffersToSwitchItOn) {
    auto snapshot = fullSnapshot();
    // The lists stay full, so the switch alone can be the reason for the hidden main page.
    snapshot.isHostSwapEnabled = false;
    open(snapshot);
    EXPECT_TRUE(shows("hostSwapPickerDisabledMessage"));
    EXPECT_FALSE(shows("hostSwapPickerMainPage"));
    expectLooks("host-swap-picker-disabled");
    WexTesting::click(find<QPushButton>("hostSwapPickerEnable"));
    // The click only asks the model. The page changes when the model announces the new setting,
    // which the test does next.
    EXPECT_EQ(model->enables, 1);
    model->change([](HostSwapPickerSnapshot& changed) { changed.isHostSwapEnabled = true; });
    ASSERT_TRUE(WexTesting::waitFor([&] { return shows("hostSwapPickerMainPage"); }));
    EXPECT_FALSE(shows("hostSwapPickerDisabledMessage"));
}

TEST_F(HostSwapPickerWindowTest, NamesFromOtherComputersAreShownAsTheyAre) {
    open({.isHostSwapEnabled = true,
          .localPeripherals = {{"h1", "<b>Tom</b> & Jerry"}},
          .destinations = {{"c1", "<i>Den</i>"}},
          .remoteGroups = {{{"c1", "<i>Den</i>"}, {{"r1", "<img src=x>"}}}}});
    // A button would read the lone '&' as its shortcut marker: it is doubled to show as one.
    EXPECT_EQ(find<QCheckBox>("hostSwapPickerLocalPeripheral.h1")->text(), "<b>Tom</b> && Jerry");
    // Contains no '&', so the button's text equals the name exactly.
    EXPECT_EQ(find<QRadioButton>("hostSwapPickerDestination.c1")->text(), "<i>Den</i>");
    // The footnote is a label and keeps the single '&'. Doubling it here as well would show two.
    EXPECT_TRUE(find<QLabel>("hostSwapPickerFootnote")->text().contains("<b>Tom</b> & Jerry"));
    WexTesting::click(find<QRadioButton>("hostSwapPickerDirectionReceive"));
    EXPECT_EQ(find<QLabel>("hostSwapPickerRemoteComputer.c1")->text(), "<i>Den</i>");
    EXPECT_EQ(find<QCheckBox>("hostSwapPickerRemotePeripheral.c1.r1")->text(), "<img src=x>");
    // Run after the switch to receiving, so the rows of both directions have been filled with
    // names containing tags.
    WexTesting::expectPlainTextOnly(window.get());
}

TEST(HostSwapPickerWindowPresenter, ShowsOneWindowAndRaisesItAgain) {
    // The test keeps the model and the presenter for its whole length, while the window between
    // them comes and goes.
    auto model = std::make_shared<FakePickerModel>(fullSnapshot());
    HostSwapPickerWindowPresenter presenter(model);
    ASSERT_TRUE(presenter.show());
    auto* first = presenter.window();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(WexTesting::waitFor([&] { return first->isVisible(); }));
    ASSERT_TRUE(presenter.show());
    // A second show() while the window is open must return to that window and not build another.
    EXPECT_EQ(presenter.window(), first);
    first->close();
    // As the application's event loop does, the closed window is deleted.
    ASSERT_TRUE(WexTesting::waitFor([&] {
        // Deferred deletions normally wait for the event loop to get back to the level they were
        // posted from. The test is not inside such a loop, so it delivers them by hand, and
        // window() then turns null.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return presenter.window() == nullptr;
    })) << "closed, the window is gone";
    ASSERT_TRUE(presenter.show());
    // Checked for existence and not against the first pointer: that window is deleted, and a new
    // one could be given the same address.
    EXPECT_NE(presenter.window(), nullptr);
}

} // namespace
} // namespace WexUI

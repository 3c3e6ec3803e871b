// The shortcuts pane over the real shortcuts manager on a settings suite in
// a temporary folder: the footer's state, adding through the menu, removing,
// recording in a cell, the menu's order and the pane's subscriptions.

#include "SettingsTestEnvironment.hpp"
#include "SuiteLockHolder.hpp"

#include "Wexlo/Controls/EditableListFooterView.hpp"
#include "Wexlo/Controls/KeyboardShortcutTableCellView.hpp"
#include "Wexlo/Controls/RoundedBox.hpp"
#include "Wexlo/Controls/ShortcutViewWrapper.hpp"
#include "Wexlo/Settings/SettingsPaneFactory.hpp"
#include "Wexlo/Settings/Shortcuts/Qt/AutomationSettingsController.hpp"
#include "Wexlo/Settings/Shortcuts/Qt/KeyboardShortcutsTableModel.hpp"

#include "WexUI/Qt/KeyboardShortcutView.hpp"

#include "WexCore/Preferences/KeyboardShortcutsManager.hpp"
#include "WexCore/Preferences/PreferenceWriter.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"

#include "testing/ui/GoldenImage.hpp"

#include <QLabel>
#include <QMenu>
#include <QTableView>

#include <gtest/gtest.h>

#include <atomic>

namespace Wexlo {
namespace {

using WexCore::KeyboardShortcut;
using WexCore::KeyboardShortcutsManager;
using WexCore::KeyCombination;
using WexFoundation::SettingsScope;

// One name serves both the defaults opened on disk and the group scope that the store and the
// property read, so what the manager stores lands in the file the tests look at.
constexpr const char* kSuite = "T.group.shortcuts";

// Builds a real manager over a real settings file and hands it to the pane through the
// environment. A test calls configure() for the starting shortcuts, then show() to make the pane,
// then drives the pane's widgets and compares them with the manager and the stored records.
class ShortcutsPaneTest : public ::testing::Test {
protected:
    ShortcutsPaneTest() {
        WexFoundation::CompositeKeyValueStore::Environment environment;
        // Both hooks hand out the same defaults_ object, whatever scope is asked for, so no read
        // or write goes to the settings of the user running the tests.
        environment.defaults = [this](const SettingsScope&) { return defaults_.get(); };
        environment.groupDefaults = [this]() -> platform::defaults::Defaults& { return *defaults_; };
        environment.signingLockPath = settings.folder.path() / "signing.lock";
        store_ = WexFoundation::CompositeKeyValueStore::make({SettingsScope::group(kSuite)}, 5, 5, environment);
        property_ = WexFoundation::SettingsKeyBacked<KeyboardShortcutsManager::ShortcutList>::make(
            {}, WexFoundation::SettingsKey::keyboardShortcuts, {SettingsScope::group(kSuite)}, store_);
        // Given no writer, this manager works on the property directly, and a change is published
        // before the call that made it returns. The locked-suite test replaces it with one that
        // queues its changes.
        manager = std::make_shared<KeyboardShortcutsManager>(property_);
        settings.environment->keyboardShortcuts = manager;
        settings.environment->openShortcutsHelp = [this](QObject* sender) { helpSenders.push_back(sender); };
    }
    // The pane goes first and settle() follows while the manager, the store and the environment
    // still exist, because the fixture's members are destroyed only after this body. A test that
    // deletes the pane itself must leave the pointer null.
    ~ShortcutsPaneTest() override {
        delete pane;
        settings.settle();
    }

    // Configures the built-in shortcuts at these indices (no combination).
    void configure(std::initializer_list<std::size_t> indices) {
        // Each index selects a copy of a built-in shortcut; setting isConfigured on it is what
        // moves it from the available list to the configured one. Several calls add up, as
        // addOrUpdate goes by entry and does not clear the others.
        for (const auto index : indices) {
            auto shortcut = KeyboardShortcut::defaultShortcuts()[index];
            shortcut.isConfigured = true;
            manager->addOrUpdate(shortcut);
        }
    }
    // The options are taken from the environment here, so a changed manager or
    // globalShortcutsOffered must be in place before this call. It overwrites the pane pointer
    // without deleting the old pane, so a test that shows twice deletes the first itself.
    void show() {
        const auto& environment = *settings.environment;
        pane = new AutomationSettingsController(Wexlo::SettingsPaneFactory::baseOptions(environment),
                                                {.keyboardShortcuts = environment.keyboardShortcuts,
                                                 .openShortcutsHelp = environment.openShortcutsHelp,
                                                 .globalShortcutsOffered = environment.globalShortcutsOffered});
        pane->resize(600, 500);
        pane->show();
        settings.settle();
    }
    int rows() const { return pane->tableView()->model()->rowCount(); }
    QString title(int row) const { return pane->tableView()->model()->index(row, 0).data().toString(); }
    // Keeps the manager's order, which is also the table's, so a position in this list can be used
    // as a row number.
    std::vector<std::string> configuredKeys() const {
        std::vector<std::string> keys;
        for (const auto& shortcut : manager->configuredShortcuts()) keys.push_back(shortcut.key);
        return keys;
    }
    // Goes through the selection model instead of a mouse click. ClearAndSelect drops an earlier
    // selection, and Rows extends the one index to its whole row, which selectedRows() needs in
    // order to report it.
    void select(int row) const {
        pane->tableView()->selectionModel()->select(pane->tableView()->model()->index(row, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // Declared before defaults_ because that member's initializer uses settings.folder.
    // Destruction runs the other way round, so the folder outlasts the defaults opened inside it.
    WexloSettingsTesting::SettingsTestEnvironment settings;
    std::shared_ptr<platform::defaults::Defaults> defaults_ =
        platform::defaults::Defaults::open(kSuite, settings.folder.path() / "Preferences");
    std::shared_ptr<WexFoundation::CompositeKeyValueStore> store_;
    std::shared_ptr<WexFoundation::SettingsKeyBacked<KeyboardShortcutsManager::ShortcutList>> property_;
    std::shared_ptr<KeyboardShortcutsManager> manager;
    std::vector<QObject*> helpSenders;
    // Owned by the fixture through a plain pointer: null until show(), and deleted in the
    // destructor, where deleting null does nothing.
    AutomationSettingsController* pane = nullptr;
};

TEST_F(ShortcutsPaneTest, TheTableListsTheConfiguredShortcutsAndTheFooterFollowsWhatIsLeft) {
    std::vector<std::size_t> all(KeyboardShortcut::defaultShortcuts().size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    // One shortcut per call, in index order, so the table is filled by fifteen separate updates
    // and not by one.
    for (const auto index : all) configure({index});
    show();
    auto& footer = *pane->listFooterView();
    EXPECT_EQ(rows(), 15);
    // With all fifteen configured there is nothing left to add, and with no row selected there is
    // nothing to remove, so both buttons start disabled.
    EXPECT_FALSE(footer.addButton()->isEnabled());
    EXPECT_FALSE(footer.removeButton()->isEnabled());
    EXPECT_FALSE(footer.editButton()->isVisible());
    EXPECT_EQ(footer.addButton()->accessibleName(), "Add keyboard shortcut");
    EXPECT_EQ(footer.addButton()->toolTip(), "Add keyboard shortcut");
    EXPECT_EQ(pane->tableView()->accessibleName(), "Keyboard Shortcuts");
    EXPECT_TRUE(pane->tableView()->accessibleDescription().startsWith("This table lists"));
    // Row n has to show entry n of the manager's list; the selection tests rely on this when they
    // use a row number as an index into configuredShortcuts().
    for (int row = 0; row < rows(); ++row) {
        EXPECT_EQ(title(row).toStdString(), manager->configuredShortcuts()[static_cast<std::size_t>(row)].title());
    }
    EXPECT_GE(pane->minimumHeight(), 460);
    // Maps the bottom edge of the table's container into the pane's coordinates and measures what
    // is left below it. In a pane 500 high, for example, the container has to end at 480.
    EXPECT_EQ(pane->height() - pane->tableViewContainer()->mapTo(pane, QPoint(0, pane->tableViewContainer()->height())).y(), 20);

    // A selection names its action on the remove button; removing it enables add.
    select(2);
    // A copy, taken before the removal: afterwards index 2 belongs to the shortcut that moved up,
    // and the title could no longer be compared with what became available.
    const auto selectedTitle = manager->configuredShortcuts()[2].title();
    EXPECT_TRUE(footer.removeButton()->isEnabled());
    EXPECT_EQ(footer.removeButton()->accessibleName().toStdString(), "Delete " + selectedTitle + " keyboard shortcut");
    EXPECT_EQ(footer.removeButton()->toolTip(), footer.removeButton()->accessibleName());
    WexTesting::click(footer.removeButton());
    settings.settle();
    EXPECT_EQ(rows(), 14);
    EXPECT_TRUE(footer.addButton()->isEnabled());
    // The removed shortcut is the one entry offered again, which is why the add button came back.
    ASSERT_EQ(manager->availableShortcuts().size(), 1u);
    EXPECT_EQ(manager->availableShortcuts()[0].title(), selectedTitle);
}

// Three shortcuts in the table, the footer's add and remove signs below it.
TEST_F(ShortcutsPaneTest, LooksLikeItsGolden) {
    configure({0, 1, 2});
    show();
    // The middle of the three rows, so the image holds a selected row between two plain ones and
    // an enabled remove sign.
    select(1);
    settings.settle();
    WexTesting::expectMatchesGolden(pane->grab().toImage(), "settings-pane-shortcuts");
}

// Where the desktop offers no global shortcuts, a note above the table says
// that shortcuts need a desktop that offers them (plain text); where it
// offers them, or nobody can tell, there is no note.
TEST_F(ShortcutsPaneTest, SaysWhenTheDesktopOffersNoGlobalShortcuts) {
    // First round: globalShortcutsOffered stays as the environment has it. The note's label exists
    // even then, merely hidden, so the pane can show it later without being rebuilt.
    configure({0});
    show();
    ASSERT_NE(pane->unavailableNote(), nullptr);
    EXPECT_FALSE(pane->unavailableNote()->isVisible());
    delete pane;

    // The callback is copied into the pane and may be called away from this thread, so the counter
    // is atomic and shared by value, not a reference to a local.
    const auto asked = std::make_shared<std::atomic<int>>(0);
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered);
        settings.environment->globalShortcutsOffered = [asked, offered] {
            ++*asked;
            return offered;
        };
        // The counter runs on through both rounds, so each round waits for it to pass its own
        // starting value. The settle() that follows lets the answer reach the note before it is
        // checked.
        const int before = *asked;
        show();
        ASSERT_TRUE(WexTesting::waitFor([&] { return *asked > before; }));
        settings.settle();
        EXPECT_EQ(pane->unavailableNote()->isVisible(), !offered);
        if (!offered) {
            EXPECT_EQ(pane->unavailableNote()->textFormat(), Qt::PlainText);
            EXPECT_EQ(pane->unavailableNote()->text().toStdString(),
                      "Keyboard shortcuts need a desktop that offers global shortcuts (the desktop portal's "
                      "GlobalShortcuts). This desktop does not, so the shortcuts below do not run.");
            WexTesting::expectMatchesGolden(pane->grab().toImage(), "settings-pane-shortcuts-unavailable");
        }
        // Makes room for the next show(), which would otherwise overwrite the pointer and leave
        // this pane alive.
        delete pane;
    }
    // The pane is already gone; without this the fixture's destructor would delete it a second
    // time.
    pane = nullptr;
}

TEST_F(ShortcutsPaneTest, RemovingTheOnlyRowLeavesAnEmptyTableAndAPlainRemoveButton) {
    configure({3});
    show();
    select(0);
    pane->deleteSelectedShortcut();
    settings.settle();
    auto& remove = *pane->listFooterView()->removeButton();
    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(remove.isEnabled());
    // The name "Delete … keyboard shortcut" belongs to a selection; with the row gone the button
    // falls back to its plain name, so it does not go on naming a removed action.
    EXPECT_EQ(remove.accessibleName(), "Remove");
    EXPECT_EQ(remove.toolTip(), "Remove");
    // Nothing selected: removing does nothing.
    pane->deleteSelectedShortcut();
    EXPECT_TRUE(configuredKeys().empty());
    // Removing does not erase the record. It stays in the stored list with isConfigured off and
    // its combination cleared, so one record is expected here and not zero.
    const auto stored = property_->wrappedValue().records;
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_FALSE(stored[0].isConfigured);
    EXPECT_EQ(stored[0].shortcut, std::nullopt);
}

TEST_F(ShortcutsPaneTest, AnAddedActionShowsAfterRepublishingAndIsSelectedAndFocusedAMomentLater) {
    configure({0});
    show();
    WexTesting::click(pane->listFooterView()->addButton());
    QMenu* menu = pane->addMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), "New keyboard shortcut action");
    ASSERT_EQ(menu->actions().size(), 13) << "fifteen less the configured one and True Tone";
    const auto wanted = KeyboardShortcut::toggleAudioInputLock();
    QAction* item = nullptr;
    // The menu items are matched by title, the text the user sees. No break is needed, since the
    // built-in titles searched here lead to one item.
    for (auto* action : menu->actions()) {
        if (action->text().toStdString() == wanted.title()) item = action;
    }
    ASSERT_NE(item, nullptr);
    item->trigger();
    // The manager republished at once: the row is there, not yet selected.
    const auto keys = configuredKeys();
    // The row follows from the key's place in the configured list. Were the key absent, find would
    // give the end, so with two rows the result would be 2 and the check against rows() would stop
    // the test.
    const auto row = static_cast<int>(std::find(keys.begin(), keys.end(), wanted.key) - keys.begin());
    ASSERT_LT(row, rows());
    EXPECT_EQ(rows(), 2);
    EXPECT_TRUE(pane->tableView()->selectionModel()->selectedRows().isEmpty());

    // Brackets the delay: 99 ms after the trigger nothing is selected yet, and one more
    // millisecond, 100 in all, brings the selection and the focus.
    settings.advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(pane->tableView()->selectionModel()->selectedRows().isEmpty());
    settings.advance(std::chrono::milliseconds(1));
    const auto selected = pane->tableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), row);
    ASSERT_NE(pane->shortcutCell(row), nullptr);
    EXPECT_TRUE(pane->shortcutCell(row)->shortcutView()->isFocused());

    // A combination recorded there replaces the entry: same key, no second one.
    auto* recorder = pane->shortcutCell(row)->shortcutView()->recorderView()->recorder();
    // Typed into the recorder inside the cell that was just focused. Qt's Control and Alt arrive
    // in the stored combination as control and option.
    WexTesting::key(recorder, Qt::Key_L, Qt::ControlModifier | Qt::AltModifier);
    settings.settle();
    const auto stored = property_->wrappedValue().records;
    // Counts over the stored records, not over the configured list, so a leftover unconfigured
    // duplicate of the key would be noticed too.
    EXPECT_EQ(std::count_if(stored.begin(), stored.end(), [&](const KeyboardShortcut& s) { return s.key == wanted.key; }), 1);
    const auto configured = manager->configuredShortcuts();
    const auto entry = std::find_if(configured.begin(), configured.end(), [&](const auto& s) { return s.key == wanted.key; });
    ASSERT_NE(entry, configured.end());
    EXPECT_EQ(entry->shortcut, KeyCombination::make(38, KeyCombination::control | KeyCombination::option));
    EXPECT_TRUE(entry->isConfigured);
    EXPECT_EQ(rows(), 2);
}

TEST_F(ShortcutsPaneTest, TheAddMenuListsWhatIsLeftByTitle) {
    configure({4});
    show();
    WexTesting::click(pane->listFooterView()->addButton());
    std::vector<std::string> titles;
    for (auto* action : pane->addMenu()->actions()) titles.push_back(action->text().toStdString());
    // The fifteen actions less the configured one and True Tone (no counterpart here).
    ASSERT_EQ(titles.size(), 13u);
    // Plain string comparison decides the order here, so upper and lower case letters count as
    // different.
    EXPECT_TRUE(std::is_sorted(titles.begin(), titles.end()));
    EXPECT_EQ(std::count(titles.begin(), titles.end(), "Toggle True Tone"), 0);
    EXPECT_EQ(std::count(titles.begin(), titles.end(), KeyboardShortcut::defaultShortcuts()[4].title()), 0);
}

TEST(AutomationSettingsController, EqualTitlesKeepTheManagersOrderInTheAddMenu) {
    // A key outside the built-in table is its own title.
    const KeyboardShortcut first("SAME", "First"), second("SAME", "Second"), other("ANOTHER", "Other");
    // Returns the action identifiers because the titles cannot tell first and second apart.
    const auto actions = [](const std::vector<KeyboardShortcut>& list) {
        std::vector<std::string> found;
        for (const auto& shortcut : AutomationSettingsController::addMenuOrder(list)) found.push_back(shortcut.actionIdentifier);
        return found;
    };
    // ANOTHER sorts before SAME, and the two equal titles keep the order they came in. The second
    // call swaps them in the input and expects them swapped in the result, which a sort that
    // breaks ties by identifier would fail.
    EXPECT_EQ(actions({first, other, second}), (std::vector<std::string>{"Other", "First", "Second"}));
    EXPECT_EQ(actions({second, first, other}), (std::vector<std::string>{"Other", "Second", "First"}));
}

TEST_F(ShortcutsPaneTest, AHiddenPaneDoesNotReloadAndShowingItAgainDeliversTheLists) {
    configure({0, 1});
    show();
    EXPECT_EQ(rows(), 2);
    pane->hide();
    settings.settle();
    configure({2});
    settings.settle();
    // The manager already holds three shortcuts; the table keeps its two rows because the hidden
    // pane has given up its subscriptions. Showing it again has to deliver the current lists, not
    // just later changes.
    EXPECT_EQ(rows(), 2);
    pane->show();
    settings.settle();
    EXPECT_EQ(rows(), 3);
    EXPECT_TRUE(pane->listFooterView()->addButton()->isEnabled());
}

TEST_F(ShortcutsPaneTest, TheHelpGoesToTheApplicationWithItsSender) {
    show();
    QObject sender;
    pane->openShortcutsHelp(&sender);
    // The very pointer passed in has to arrive, once, so that the application can tell which
    // control asked.
    EXPECT_EQ(helpSenders, std::vector<QObject*>{&sender});
}

// Over the preference writer, as the application adds: the menu item returns
// while the suite is locked by another hand, and the row, stored once the lock
// goes, is selected and focused when it arrives, though that is after the moment.
TEST_F(ShortcutsPaneTest, AnActionAddedWhileTheSuiteIsLockedIsStoredAfterAndSelectedWhenItArrives) {
    using ShortcutList = KeyboardShortcutsManager::ShortcutList;
    const auto& key = WexFoundation::SettingsKey::keyboardShortcuts;
    const auto writer = WexCore::PreferenceWriter::make(platform::dispatch::DispatchQueue("shortcut-writer"));
    writer->add(key, WexCore::PreferenceStorage<ShortcutList>::over(property_, *property_, store_));
    // This manager hands each change to the writer as a function instead of applying it itself.
    // The callback holds the writer and a copy of the key, so both last as long as the manager
    // does.
    manager = std::make_shared<KeyboardShortcutsManager>(property_, [writer, key](std::function<void(ShortcutList&)> change) {
        writer->modify<ShortcutList>(key, std::move(change));
    });
    // The constructor put its own manager into the environment; this replaces it before show()
    // copies it into the pane's options.
    settings.environment->keyboardShortcuts = manager;
    show();
    ASSERT_EQ(rows(), 0);
    const auto suiteFile = defaults_->path();
    const auto wanted = KeyboardShortcut::toggleAudioInputLock();
    {
        // Holds the suite's file lock until the end of this block, or for ten seconds at the
        // longest, so a blocked test ends in a failure and not in a hang.
        WexloSettingsTesting::SuiteLockHolder blocked(suiteFile, std::chrono::seconds(10));
        WexTesting::click(pane->listFooterView()->addButton());
        ASSERT_NE(pane->addMenu(), nullptr);
        QAction* item = nullptr;
        for (auto* action : pane->addMenu()->actions()) {
            if (action->text().toStdString() == wanted.title()) item = action;
        }
        ASSERT_NE(item, nullptr);
        item->trigger();
        // Had trigger() waited for the file, it could have returned only after the holder let go,
        // and released() would be true by now.
        ASSERT_FALSE(blocked.released()) << "adding waited for the suite's file lock";
        // Passes the 100 ms after which an added row is normally selected. The row does not exist
        // yet, so the pane has to remember the wish until the row arrives.
        settings.advance(std::chrono::milliseconds(100));
        EXPECT_EQ(rows(), 0);
        EXPECT_TRUE(pane->tableView()->selectionModel()->selectedRows().isEmpty());
        ASSERT_FALSE(blocked.released()) << "the test took longer than the lock's bound";
    }
    ASSERT_TRUE(WexTesting::waitFor([&] { return rows() == 1; }));
    // Read without advancing the clock again: the selection has to come with the row itself, not
    // with another delay.
    const auto selected = pane->tableView()->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(selected[0].row(), 0);
    ASSERT_NE(pane->shortcutCell(0), nullptr);
    EXPECT_TRUE(pane->shortcutCell(0)->shortcutView()->isFocused());
    // An empty block on the writer's queue returns once the work queued before it is done, so the
    // read below sees the finished write.
    writer->queue().sync([] {});
    const auto stored = store_->readValue<ShortcutList>(key);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(std::count_if(stored->records.begin(), stored->records.end(),
                            [&](const KeyboardShortcut& s) { return s.key == wanted.key && s.isConfigured; }),
              1);
}

} // namespace
} // namespace Wexlo

// The shortcuts pane's Qt-free model over the real shortcuts manager on a
// settings suite in a temporary folder, its thread a driven queue on a manual
// clock: what it publishes while shown, what add and remove store, the
// selection a moment after an add (or when a late row arrives), the remove
// label and the desktop's answer asked off the model's thread.
#include "Wexlo/Settings/Shortcuts/KeyboardShortcutsPaneModel.hpp"

#include "WexCore/Preferences/KeyboardShortcutsManager.hpp"
#include "WexFoundation/Settings/CompositeKeyValueStore.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

namespace {

using Wexlo::KeyboardShortcutsPaneModel;
using WexCore::KeyboardShortcut;
using WexCore::KeyboardShortcutsManager;
using WexFoundation::SettingsScope;
using ShortcutList = KeyboardShortcutsManager::ShortcutList;

// The one suite name shared by the group scope, the property and the Defaults opened in folder_,
// so the model, the manager and the checks on property_ all meet in the same stored list.
constexpr const char* kSuite = "T.group.shortcuts-model";

// The thread that runs the test also plays the model's thread: modelThread_ is taken at
// construction, and queue_ runs its work when a test drains it. Sinks record what the model
// publishes in rows_, canAdd_ and selections_, so a test reads the history of publications as well
// as the last one.
class KeyboardShortcutsPaneModelTest : public ::testing::Test {
protected:
    // defaults_ is already open here, since member initialisers run before this body; the store is
    // then made from the environment, and the property over the store.
    KeyboardShortcutsPaneModelTest() {
        WexFoundation::CompositeKeyValueStore::Environment environment;
        // Both lambdas ignore which scope is asked for and hand out defaults_. They capture the
        // fixture, so they must not be called after it is gone.
        environment.defaults = [this](const SettingsScope&) { return defaults_.get(); };
        environment.groupDefaults = [this]() -> platform::defaults::Defaults& { return *defaults_; };
        environment.signingLockPath = folder_.path() / "signing.lock";
        store_ = WexFoundation::CompositeKeyValueStore::make({SettingsScope::group(kSuite)}, 5, 5, environment);
        property_ = WexFoundation::SettingsKeyBacked<ShortcutList>::make(
            {}, WexFoundation::SettingsKey::keyboardShortcuts, {SettingsScope::group(kSuite)}, store_);
    }

    // The model over a manager that stores at once, or, `late`, only when the test stores what it was asked.
    void makeModel(bool late = false, std::function<bool()> offered = {}) {
        // Left empty, the manager stores changes itself, before addOrUpdate returns to the test.
        KeyboardShortcutsManager::Modify modify;
        // Late changes are only collected: property_ keeps its old list until storeLateChanges()
        // runs them.
        if (late) modify = [this](std::function<void(ShortcutList&)> change) { unstored_.push_back(std::move(change)); };
        manager_ = std::make_shared<KeyboardShortcutsManager>(property_, modify);
        model_ = KeyboardShortcutsPaneModel::make(
            {.manager = manager_,
             .mainQueue = queue_,
             .deliver = [this](std::function<void()> call) {
                 // A call already on the model's thread runs in place, which is why tests see new
                 // rows right after add() without draining. A call from another thread waits in
                 // queue_ for the next drain.
                 if (std::this_thread::get_id() == modelThread_) {
                     call();
                 } else {
                     queue_.async(std::move(call));
                 }
             },
             .globalShortcutsOffered = std::move(offered),
             .background = background_});
        // Each publication appends one entry, so rows_.size() counts publications while
        // rows_.back().size() counts rows. A second makeModel() in the same test keeps the earlier
        // tokens and records into the same vectors.
        tokens_.push_back(model_->rows().sink([this](const auto& rows) {
            EXPECT_EQ(std::this_thread::get_id(), modelThread_);
            rows_.push_back(keys(rows));
        }));
        tokens_.push_back(model_->canAddChanges().sink([this](const bool& can) { canAdd_.push_back(can); }));
        tokens_.push_back(model_->selections().sink([this](const std::size_t& row) { selections_.push_back(row); }));
    }
    // Stores what the late manager was asked, from another thread.
    void storeLateChanges() {
        // The changes run on this second thread so that their notifications start off modelThread_
        // and take the queued branch of deliver. The join ends all use of unstored_ there before
        // it is cleared below, so no lock is needed.
        std::thread writer([this] {
            for (auto& change : unstored_) property_->modify(change);
        });
        writer.join();
        // Without this, a second call would apply the earlier changes again.
        unstored_.clear();
    }
    // Goes through the manager, so after makeModel(true) it merely queues a change. The index is
    // not checked and must be below defaultShortcuts().size().
    void configure(std::size_t index) {
        auto shortcut = KeyboardShortcut::defaultShortcuts()[index];
        shortcut.isConfigured = true;
        manager_->addOrUpdate(shortcut);
    }
    // The clock moves first: the drain then finds the work that has just come due and runs it on
    // the calling thread. Draining first would leave that work for the next drain.
    void advance(std::chrono::milliseconds duration) {
        clock_.advance(duration);
        queue_.drain();
    }
    // Reduces shortcuts to their keys in order, so comparing two results checks membership and
    // order but not combinations.
    static std::vector<std::string> keys(const std::vector<KeyboardShortcut>& shortcuts) {
        std::vector<std::string> found;
        for (const auto& shortcut : shortcuts) found.push_back(shortcut.key);
        return found;
    }
    // Gives the position in the latest publication, or its size when the key is missing. At least
    // one publication must have arrived, as back() needs a non-empty vector.
    std::size_t rowOf(const std::string& key) const {
        const auto& last = rows_.back();
        return static_cast<std::size_t>(std::find(last.begin(), last.end(), key) - last.begin());
    }

    // Declared first because defaults_ opens a path inside it; it is also destroyed last, after
    // everything that keeps files there.
    WexTesting::TemporaryFolder folder_;
    std::shared_ptr<platform::defaults::Defaults> defaults_ =
        platform::defaults::Defaults::open(kSuite, folder_.path() / "Preferences");
    std::shared_ptr<WexFoundation::CompositeKeyValueStore> store_;
    std::shared_ptr<WexFoundation::SettingsKeyBacked<ShortcutList>> property_;
    std::vector<std::function<void(ShortcutList&)>> unstored_;
    platform::dispatch::ManualClock clock_;
    const std::thread::id modelThread_ = std::this_thread::get_id();
    // Holds a pointer to clock_, which therefore has to be declared above it. Its wake does
    // nothing, so queued work waits for drain().
    platform::dispatch::DispatchQueue queue_{"shortcuts-model", {.clock = &clock_, .wake = [] {}}};
    platform::dispatch::DispatchQueue background_{"shortcuts-model-checks"};
    std::shared_ptr<KeyboardShortcutsManager> manager_;
    std::shared_ptr<KeyboardShortcutsPaneModel> model_;
    std::vector<std::vector<std::string>> rows_;
    std::vector<bool> canAdd_;
    std::vector<std::size_t> selections_;
    // Declared last and so destroyed first, before the vectors that the sinks append to.
    std::vector<WexBase::Cancellable> tokens_;
};

TEST_F(KeyboardShortcutsPaneModelTest, PublishesOnlyWhileShownAndAddAndRemoveGoThroughTheManager) {
    makeModel();
    configure(0);
    EXPECT_TRUE(rows_.empty()) << "hidden, the model follows nothing";
    model_->appear();
    ASSERT_EQ(rows_.size(), 1U);
    EXPECT_EQ(rows_.back(), keys(manager_->configuredShortcuts()));
    EXPECT_EQ(canAdd_, std::vector<bool>{true});

    // An add republishes at once; its row is selected a moment later.
    const auto wanted = KeyboardShortcut::toggleAudioInputLock();
    model_->add(wanted);
    // One row from configure(0) and one from the add. The rows are already here with the clock
    // unmoved; only the selection waits.
    ASSERT_EQ(rows_.back().size(), 2U);
    const auto row = rowOf(wanted.key);
    // 99 ms selects nothing and one more makes 100 ms, which pins the delay from both sides.
    advance(std::chrono::milliseconds(99));
    EXPECT_TRUE(selections_.empty());
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(selections_, std::vector<std::size_t>{row});
    EXPECT_EQ(model_->removeLabel(row), "Delete " + wanted.title() + " keyboard shortcut");
    EXPECT_EQ(model_->removeLabel(std::nullopt), "Remove");
    // Row 7 is past the two rows shown and gets the same plain label as no selection at all.
    EXPECT_EQ(model_->removeLabel(7), "Remove");

    // Removing stores the entry unconfigured and without a combination.
    model_->remove(row);
    EXPECT_EQ(rows_.back(), keys(manager_->configuredShortcuts()));
    EXPECT_EQ(rows_.back().size(), 1U);
    // The stored records include unconfigured entries, which configuredShortcuts() leaves out, so
    // the removed shortcut is looked up here.
    const auto stored = property_->wrappedValue().records;
    const auto entry = std::find_if(stored.begin(), stored.end(), [&](const auto& s) { return s.key == wanted.key; });
    ASSERT_NE(entry, stored.end());
    EXPECT_FALSE(entry->isConfigured);
    EXPECT_EQ(entry->shortcut, std::nullopt);
    // Without a row or a shortcut both calls change nothing: the one configured shortcut stays.
    model_->remove(std::nullopt);
    model_->add(std::nullopt);
    EXPECT_EQ(manager_->configuredShortcuts().size(), 1U);

    // True Tone has no counterpart here: never offered. With every other
    // action configured nothing is left to add.
    const auto offersTrueTone = [this] {
        const auto entries = model_->addMenuEntries();
        return std::any_of(entries.begin(), entries.end(),
                           [](const KeyboardShortcut& entry) { return entry.actionIdentifier == "ToggleTrueTone"; });
    };
    EXPECT_FALSE(offersTrueTone());
    // The manager still lists ToggleTrueTone as available; the menu drops exactly that entry,
    // hence one fewer.
    EXPECT_EQ(model_->addMenuEntries().size(), manager_->availableShortcuts().size() - 1);
    for (std::size_t index = 0; index < KeyboardShortcut::defaultShortcuts().size(); ++index) {
        if (KeyboardShortcut::defaultShortcuts()[index].actionIdentifier != "ToggleTrueTone") configure(index);
    }
    // False although ToggleTrueTone is still unconfigured: an action the menu leaves out does not
    // count as something to add.
    EXPECT_FALSE(model_->canAdd());
    EXPECT_FALSE(canAdd_.back());
    EXPECT_TRUE(model_->addMenuEntries().empty());

    // Taken before hiding, so that a publication caused by disappear() itself would be noticed
    // too.
    const auto delivered = rows_.size();
    model_->disappear();
    model_->remove(0);
    EXPECT_EQ(rows_.size(), delivered) << "hidden, the model does not reload";
}

// The row stored after its moment (the writer busy), from the writer's thread:
// it reaches the model's thread, and is selected when it arrives.
TEST_F(KeyboardShortcutsPaneModelTest, AnAddStoredAfterItsMomentIsSelectedWhenItsRowArrives) {
    makeModel(/*late=*/true);
    model_->appear();
    // One publication holding no rows, which is different from no publication at all.
    ASSERT_EQ(rows_, std::vector<std::vector<std::string>>{{}});
    const auto wanted = KeyboardShortcut::toggleAudioInputLock();
    model_->add(wanted);
    // The moment passes with the change still in unstored_, so there is no row to select and
    // nothing new to publish.
    advance(std::chrono::milliseconds(100));
    EXPECT_EQ(rows_.size(), 1U);
    EXPECT_TRUE(selections_.empty());

    storeLateChanges();
    EXPECT_EQ(rows_.size(), 1U) << "a change from another thread waits for the model's thread";
    queue_.drain();
    EXPECT_EQ(rows_.back(), std::vector<std::string>{wanted.key});
    // The clock has not moved since the 100 ms above: the arrival of the row triggers the
    // selection, here of the only row, 0.
    EXPECT_EQ(selections_, std::vector<std::size_t>{0});
    // Selected once: a later change selects nothing more.
    configure(0);
    storeLateChanges();
    queue_.drain();
    EXPECT_EQ(rows_.back().size(), 2U);
    EXPECT_EQ(selections_.size(), 1U);
}

// Each pass makes a new model whose question returns a known value, true and then false, so the
// answer published can be told from a fixed default.
TEST_F(KeyboardShortcutsPaneModelTest, TheDesktopIsAskedOffTheModelsThreadAndItsAnswerHeldThere) {
    for (const bool offered : {true, false}) {
        std::thread::id askedOn;
        makeModel(false, [&askedOn, offered] {
            askedOn = std::this_thread::get_id();
            return offered;
        });
        std::vector<std::optional<bool>> answers;
        const auto token = model_->globalShortcutsAvailable().sink([&](const auto& value) { answers.push_back(value); });
        // An empty block run in sync returns once the work queued before it is done, so askedOn
        // has been written when it is read below.
        background_.sync([] {});
        EXPECT_NE(askedOn, modelThread_);
        queue_.drain();
        // The subscriber first gets nullopt, for not yet known; the value from background_ follows
        // when queue_ is drained. Its presence also shows that the question was really asked.
        EXPECT_EQ(answers, (std::vector<std::optional<bool>>{std::nullopt, offered}));
    }
    // No function is passed this time, so draining both queues still leaves the initial nullopt
    // alone.
    makeModel();
    std::vector<std::optional<bool>> answers;
    const auto token = model_->globalShortcutsAvailable().sink([&](const auto& value) { answers.push_back(value); });
    background_.sync([] {});
    queue_.drain();
    EXPECT_EQ(answers, std::vector<std::optional<bool>>{std::nullopt}) << "nobody to ask: no answer";
}

TEST(KeyboardShortcutsPaneModel, TheFirstRowWithoutACombinationGetsTheFocus) {
    // Configured rows: one with a combination, one still waiting for it.
    auto set = KeyboardShortcut::defaultShortcuts()[0];
    set.isConfigured = true;
    set.shortcut = WexCore::KeyCombination::make(38, WexCore::KeyCombination::control);
    // Keeps the default's own shortcut field, which has to be empty for this entry to stand for a
    // waiting row.
    auto unset = KeyboardShortcut::defaultShortcuts()[1];
    unset.isConfigured = true;
    using Rows = std::vector<KeyboardShortcut>;
    // Rows 1 and 2 both wait, and the lower index wins.
    EXPECT_EQ(KeyboardShortcutsPaneModel::firstRowWaitingForCombination(Rows{set, unset, unset}), 1U);
    EXPECT_EQ(KeyboardShortcutsPaneModel::firstRowWaitingForCombination(Rows{unset, set}), 0U);
    // A full list and an empty one both give nullopt, so callers must handle having no row to
    // focus.
    EXPECT_EQ(KeyboardShortcutsPaneModel::firstRowWaitingForCombination(Rows{set}), std::nullopt);
    EXPECT_EQ(KeyboardShortcutsPaneModel::firstRowWaitingForCombination(Rows{}), std::nullopt);
}

} // namespace

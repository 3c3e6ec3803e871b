// Keyboard shortcuts: the stored record's decoding, a list with one record
// this version cannot read, the manager's two lists and its changes, and the
// localized titles.

#include "SyncedPreferencesFixture.hpp"

#include "WexCore/Preferences/CoreLocalization.hpp"
#include "WexCore/Preferences/KeyboardShortcutsManager.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

#include <gtest/gtest.h>

using namespace PreferencesTesting;
using WexCore::KeyboardShortcut;
using WexCore::KeyboardShortcutsManager;
using WexCore::KeyCombination;
using WexFoundation::Value;

namespace {

// A stored record; shortcutData as given, "ic" only when given.
Value storedRecord(const std::string& key, const std::string& action, WexFoundation::Data shortcutData,
                   std::optional<Value> configured = std::nullopt) {
    Value::Dictionary record;
    record.set("key", Value(key));
    record.set("actionIdentifier", Value(action));
    if (configured) record.set("ic", *configured);
    record.set("shortcutData", Value(std::move(shortcutData)));
    return Value(std::move(record));
}

const KeyCombination commandK = KeyCombination::make(37, KeyCombination::command | 0x1);

std::vector<std::string> keysOf(const std::vector<KeyboardShortcut>& shortcuts) {
    std::vector<std::string> keys;
    for (const auto& shortcut : shortcuts) keys.push_back(shortcut.key);
    return keys;
}

} // namespace

TEST(KeyboardShortcut, DecodingTakesConfiguredFromTheCombinationWhenUnsaidAndSupportFromTheTable) {
    struct Case {
        const char* name;
        Value stored;
        bool configured;
        bool supported;
        bool hasCombination;
    };
    const Case cases[] = {
        {"no ic, a combination", storedRecord("K", "ShowProxCard", KeyCombination::archive(commandK)), true, true, true},
        {"no ic, no combination", storedRecord("K", "ShowProxCard", KeyCombination::archive(std::nullopt)), false, true,
         false},
        {"ic not a Boolean", storedRecord("K", "ToggleDarkMode", KeyCombination::archive(commandK), Value(std::string("yes"))),
         true, true, true},
        {"ic true, no combination", storedRecord("K", "ToggleDarkMode", KeyCombination::archive(std::nullopt), Value(true)),
         true, true, false},
        {"unknown action", storedRecord("K", "MakeCoffee", KeyCombination::archive(commandK), Value(true)), true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto shortcut = WexFoundation::Coding::fromValue<KeyboardShortcut>(c.stored);
        EXPECT_EQ(shortcut.isConfigured, c.configured);
        EXPECT_EQ(shortcut.isSupported, c.supported);
        EXPECT_EQ(shortcut.shortcut.has_value(), c.hasCombination);
        EXPECT_EQ(shortcut.hasKeyCombinationSet(), c.configured && c.hasCombination);
    }
    // The combination keeps only the modifier mask's bits, and round-trips.
    const auto decoded = WexFoundation::Coding::fromValue<KeyboardShortcut>(cases[0].stored);
    EXPECT_EQ(decoded.shortcut->modifierFlags, KeyCombination::command);
    EXPECT_EQ(WexFoundation::Coding::fromValue<KeyboardShortcut>(WexFoundation::Coding::toValue(decoded)), decoded);
    // Data that is no keyed archive, or a missing key, fails the record.
    EXPECT_THROW(WexFoundation::Coding::fromValue<KeyboardShortcut>(storedRecord("K", "ShowProxCard", {1, 2, 3})),
                 WexFoundation::Coding::DecodingError);
    Value::Dictionary noKey;
    noKey.set("actionIdentifier", Value(std::string("ShowProxCard")));
    noKey.set("shortcutData", Value(KeyCombination::archive(commandK)));
    EXPECT_THROW(WexFoundation::Coding::fromValue<KeyboardShortcut>(Value(noKey)), WexFoundation::Coding::DecodingError);
}

// Made with a combination, a shortcut is configured; without one it is not.
TEST(KeyboardShortcut, MadeWithACombinationItIsConfigured) {
    EXPECT_TRUE(KeyboardShortcut("K", "ShowProxCard", commandK).isConfigured);
    EXPECT_TRUE(KeyboardShortcut("K", "ShowProxCard", commandK).hasKeyCombinationSet());
    EXPECT_FALSE(KeyboardShortcut("K", "ShowProxCard").isConfigured);
}

TEST(KeyboardShortcut, TheArchiveHoldsTheTwoIntegersUnderRootAndNoRootWithoutACombination) {
    const auto archive = WexBase::ValuePropertyList::read(KeyCombination::archive(commandK));
    const auto* root = archive.dictionaryValue()->find("root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(*root->dictionaryValue()->find("KeyCode"), Value(std::int64_t{37}));
    EXPECT_EQ(*root->dictionaryValue()->find("ModifierFlags"), Value(static_cast<std::int64_t>(KeyCombination::command)));
    const auto empty = WexBase::ValuePropertyList::read(KeyCombination::archive(std::nullopt));
    EXPECT_EQ(empty.dictionaryValue()->size(), 0u);
}

TEST(KeyboardShortcut, TitlesFallBackToEnglishAndKeysOutsideTheTableToThemselves) {
    EXPECT_EQ(WexCore::KeyboardShortcutsLocalizedString("KEYBOARD_SHORTCUT_SHOW_DEVICES"), "Show Dashboard");
    EXPECT_EQ(WexCore::KeyboardShortcutsLocalizedString("NOT_A_SHORTCUT"), "NOT_A_SHORTCUT");
    EXPECT_EQ(KeyboardShortcut::toggleAudioInputLock().title(), "Toggle Audio Input Lock");
    EXPECT_EQ(WexCore::SoundNameLocalizedString("Glass", true), "Glass");
    EXPECT_EQ(KeyboardShortcut::defaultShortcuts().size(), 15u);
}

class KeyboardShortcutsManagerTest : public SyncedPreferencesTest {
protected:
    std::unique_ptr<KeyboardShortcutsManager> makeManager() {
        prefs = makePreferences();
        return std::make_unique<KeyboardShortcutsManager>(
            std::shared_ptr<WexFoundation::SettingsKeyBacked<KeyboardShortcutsManager::ShortcutList>>(
                prefs, &prefs->keyboardShortcuts()));
    }
    void storeList(const Value::Array& records) {
        group->setValue(Value(WexBase::ValuePropertyList::write(Value(records), WexBase::PropertyListFormat::binary)),
                        "keyboardShortcuts2");
    }
};

TEST_F(KeyboardShortcutsManagerTest, TheBuiltInTableStoredAsIsLeavesAllFifteenAvailableSortedByTitle) {
    Value::Array table;
    for (const auto& shortcut : KeyboardShortcut::defaultShortcuts()) table.push_back(WexFoundation::Coding::toValue(shortcut));
    storeList(table);
    const auto manager = makeManager();
    EXPECT_TRUE(manager->configuredShortcuts().empty());
    const auto available = manager->availableShortcuts();
    ASSERT_EQ(available.size(), 15u);
    EXPECT_EQ(available.front().title(), "Connect to favorite device");
    EXPECT_EQ(available.back().title(), "Toggle True Tone");
}

TEST_F(KeyboardShortcutsManagerTest, AddOrUpdateAppendsThenReplacesTheRecordWithTheSameKey) {
    const auto manager = makeManager();
    auto proxCard = KeyboardShortcut::showProxCard();
    proxCard.isConfigured = true;
    manager->addOrUpdate(proxCard);
    EXPECT_EQ(keysOf(manager->configuredShortcuts()), std::vector<std::string>{proxCard.key});
    EXPECT_FALSE(manager->configuredShortcuts()[0].hasKeyCombinationSet());
    EXPECT_EQ(manager->availableShortcuts().size(), 14u);

    proxCard.shortcut = commandK;
    proxCard.actionIdentifier = "ToggleDarkMode"; // replaced as a whole, action included
    manager->addOrUpdate(proxCard);
    ASSERT_EQ(prefs->keyboardShortcuts().wrappedValue().records.size(), 1u);
    EXPECT_EQ(prefs->keyboardShortcuts().wrappedValue().records[0], proxCard);

    proxCard.isConfigured = false;
    proxCard.shortcut.reset();
    manager->addOrUpdate(proxCard); // deleted: stays stored, offered again
    EXPECT_TRUE(manager->configuredShortcuts().empty());
    EXPECT_EQ(manager->availableShortcuts().size(), 15u);
    EXPECT_EQ(prefs->keyboardShortcuts().wrappedValue().records.size(), 1u);
}

TEST_F(KeyboardShortcutsManagerTest, OneUnreadableRecordKeepsTheOthersAndIsWrittenBack) {
    const Value bad = storedRecord("KEYBOARD_SHORTCUT_TOGGLE_DARK_MODE", "ToggleDarkMode", {0xde, 0xad}, Value(true));
    storeList({storedRecord("KEYBOARD_SHORTCUT_SHOW_PROX_CARD", "ShowProxCard", KeyCombination::archive(commandK)), bad,
               storedRecord("KEYBOARD_SHORTCUT_TOGGLE_TRUE_TONE", "ToggleTrueTone", KeyCombination::archive(commandK))});
    const auto manager = makeManager();
    EXPECT_EQ(manager->configuredShortcuts().size(), 2u);
    auto nightShift = KeyboardShortcut::defaultShortcuts()[11];
    nightShift.isConfigured = true;
    manager->addOrUpdate(nightShift);
    EXPECT_EQ(manager->configuredShortcuts().size(), 3u);
    // The stored list still holds the record it could not read, where it was.
    const auto stored = WexBase::ValuePropertyList::read(*group->dataForKey("keyboardShortcuts2"));
    ASSERT_EQ(stored.arrayValue()->size(), 4u);
    EXPECT_EQ((*stored.arrayValue())[1], bad);
}

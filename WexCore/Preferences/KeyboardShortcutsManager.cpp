/*
 * Splits the stored shortcut list into two sorted lists: the configured shortcuts, and the
 * built-in ones whose action none of those uses. The preference drives everything: its observer
 * calls update(), which derives both lists, saves copies for the getters and then sets the change
 * trackers. addOrUpdate() changes the stored list alone, and the derived lists follow through the
 * observer.
 */
#include "WexCore/Preferences/KeyboardShortcutsManager.hpp"


#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

#include <algorithm>

namespace WexCore {

namespace {

// Works each title out once instead of in every comparison. The title is evaluated before the
// pair's constructor moves the shortcut, so it still reads an intact key. Equal titles keep their
// incoming order.
void sortByTitle(KeyboardShortcutsManager::Shortcuts& shortcuts) {
    std::vector<std::pair<std::string, KeyboardShortcut>> titled;
    titled.reserve(shortcuts.size());
    for (auto& shortcut : shortcuts) titled.emplace_back(shortcut.title(), std::move(shortcut));
    std::stable_sort(titled.begin(), titled.end(), [](const auto& a, const auto& b) {
        return LodoFoundation::localizedStandardCompare(a.first, b.first) < 0;
    });
    shortcuts.clear();
    for (auto& entry : titled) shortcuts.push_back(std::move(entry.second));
}

} // namespace

KeyboardShortcutsManager::KeyboardShortcutsManager(
    std::shared_ptr<WexFoundation::SettingsKeyBacked<ShortcutList>> keyboardShortcuts, Modify modify)
    : prefs_(std::move(keyboardShortcuts)),
      modify_(std::move(modify)),
      configured_(WexFoundation::TracksChanges<Shortcuts>::make({})),
      available_(WexFoundation::TracksChanges<Shortcuts>::make({})) {
    // Registered in the body, when the trackers, copies and lock that the callback uses already
    // exist. The callback captures this, so it must be cancelled before they go.
    observer_ = prefs_->observe({WexFoundation::TracksChanges<ShortcutList>::ObserverOption::initialize},
                                [this](const ShortcutList& stored) { update(stored.records); });
}

// Ended first, before the lists and the lock the callback uses go.
KeyboardShortcutsManager::~KeyboardShortcutsManager() { observer_.cancel(); }

KeyboardShortcutsManager::Shortcuts KeyboardShortcutsManager::configuredFrom(const Shortcuts& stored) {
    Shortcuts configured;
    for (const auto& shortcut : stored) {
        if (shortcut.isConfigured) configured.push_back(shortcut);
    }
    sortByTitle(configured);
    return configured;
}

KeyboardShortcutsManager::Shortcuts KeyboardShortcutsManager::availableFrom(const Shortcuts& configured) {
    Shortcuts available;
    for (const auto& builtIn : KeyboardShortcut::defaultShortcuts()) {
        // Matches by action, not by key, so a shortcut the user added under another key still
        // takes the built-in one off the list. Two configured shortcuts with different built-in
        // actions leave 13 of the 15.
        const bool taken = std::any_of(configured.begin(), configured.end(), [&](const KeyboardShortcut& shortcut) {
            return shortcut.actionIdentifier == builtIn.actionIdentifier;
        });
        if (!builtIn.isConfigured && !taken) {
            available.push_back(builtIn);
            available.back().isConfigured = false;
        }
    }
    sortByTitle(available);
    return available;
}

void KeyboardShortcutsManager::update(const Shortcuts& stored) {
    auto configured = configuredFrom(stored);
    auto available = availableFrom(configured);
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Copied here because the originals are moved into the trackers below. Both copies change
        // under one lock, and it is released before the trackers are set, so code they run may
        // call the getters.
        configuredCopy_ = configured;
        availableCopy_ = available;
    }
    // Runs inside the preference's section, so the trackers change one
    // delivery at a time.
    configured_->setWrappedValue(std::move(configured));
    available_->setWrappedValue(std::move(available));
}

KeyboardShortcutsManager::Shortcuts KeyboardShortcutsManager::configuredShortcuts() const {
    WexBase::UnfairLockGuard guard(lock_);
    return configuredCopy_;
}

KeyboardShortcutsManager::Shortcuts KeyboardShortcutsManager::availableShortcuts() const {
    WexBase::UnfairLockGuard guard(lock_);
    return availableCopy_;
}

void KeyboardShortcutsManager::addOrUpdate(const KeyboardShortcut& shortcut) {
    // Captures the shortcut by value, so the change does not depend on the caller's reference if
    // modify_ keeps it for later.
    auto change = [shortcut](ShortcutList& list) {
        // The key is the identity: a match is replaced in place and keeps its position, and an
        // unknown key is appended.
        const auto found = std::find_if(list.records.begin(), list.records.end(),
                                        [&](const KeyboardShortcut& stored) { return stored.key == shortcut.key; });
        if (found != list.records.end()) {
            *found = shortcut;
        } else {
            list.records.push_back(shortcut);
        }
    };
    // A supplied modify function takes the place of the direct change to the preference.
    if (modify_) {
        modify_(std::move(change));
    } else {
        prefs_->modify(change);
    }
}

} // namespace WexCore

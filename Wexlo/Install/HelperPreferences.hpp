#pragma once

// The synced preferences the helper's installation reads and writes, as
// plain functions so that its tests need no settings store.
//
//   auto prefs = HelperPreferences::over(stores.preferences);
//   if (prefs.isHelperAppEnabled()) ...

#include <functional>
#include <memory>

namespace WexCore {
class PreferenceWriter;
class SyncedPreferences;
}

namespace Wexlo {

struct HelperPreferences {
    // isHelperAppEnabled (app group, default true).
    std::function<bool()> isHelperAppEnabled;
    std::function<void(bool)> setHelperAppEnabled;
    // hasSaidGoodbye (app group, default false).
    std::function<bool()> hasSaidGoodbye;
    // hasCompletedOrvaneOnboarding (standard defaults, default false).
    std::function<bool()> hasCompletedOrvaneOnboarding;

    // The same preferences of a preferences object (kept alive by the functions).
    static HelperPreferences over(std::shared_ptr<WexCore::SyncedPreferences> preferences);
    // The same, with isHelperAppEnabled and hasSaidGoodbye read from and
    // written through the preference writer (the write returns at once).
    static HelperPreferences over(std::shared_ptr<WexCore::SyncedPreferences> preferences,
                                  std::shared_ptr<WexCore::PreferenceWriter> writer);
};

} // namespace Wexlo

#pragma once

// The keyboard shortcuts recorded in the settings' Shortcuts pane, bound
// system-wide through the desktop portal (platform::shortcuts): a pressed
// shortcut runs its registered action. Each configured shortcut with a
// recorded combination and an action of the built-in table is bound under
// its action identifier, described by its title, with its combination as
// the preferred trigger (the desktop may choose another or ask the user).
//
// GUARANTEES
// - start() opens the portal and binds the present list on a queue of its
//   own (binding may wait for a dialog of the desktop), then binds again at
//   each change of the preference, whichever process makes it; an unchanged
//   set is not bound again.
// - When the portal leaves the bus, the shortcuts are bound again with the
//   portal the bus gives next (started on demand where it can be).
// - Without the portal, one status line says that shortcuts need a desktop
//   that offers it, and nothing is bound; the portal is looked for again at
//   the next change, without another line. A failed bind is said in a line.
// - An activation runs runAction with the shortcut's action identifier on
//   the main queue, only for a bound shortcut and only until stop().
// - stop() stops following and runs no action after it; the portal's
//   session ends on the queue, waited for at most about three seconds.
//
//   HelperGlobalShortcuts shortcuts({.shortcuts = preference, .runAction = run, .say = say});
//   shortcuts.start();
//   ...
//   shortcuts.stop();

#include "WexCore/Preferences/KeyboardShortcut.hpp"
#include "WexFoundation/Settings/LenientRecordCollection.hpp"
#include "WexFoundation/Settings/SettingsKeyBacked.hpp"
#include "platform/shortcuts/GlobalShortcutsPortal.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace WexloHelper {

class HelperGlobalShortcuts {
public:
    using ShortcutList = WexFoundation::LenientRecordList<WexCore::KeyboardShortcut>;

    struct Options {
        std::shared_ptr<WexFoundation::SettingsKeyBacked<ShortcutList>> shortcuts{};
        // Runs a registered action by its identifier; main queue.
        std::function<void(const std::string& actionIdentifier)> runAction{};
        // Status lines; any thread.
        std::function<void(std::string_view)> say = [](std::string_view) {};
        // Bounds the desktop's answer to a bind (it may ask the user).
        std::chrono::milliseconds responseTimeout{60000};
    };

    // What is bound for a stored list, in its order.
    static std::vector<platform::shortcuts::Shortcut> shortcutsToBind(const std::vector<WexCore::KeyboardShortcut>& stored);

    explicit HelperGlobalShortcuts(Options options);
    ~HelperGlobalShortcuts();
    HelperGlobalShortcuts(const HelperGlobalShortcuts&) = delete;
    HelperGlobalShortcuts& operator=(const HelperGlobalShortcuts&) = delete;

    void start();
    void stop();

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace WexloHelper

#pragma once

// Opens a page of the desktop's settings application: privacy, Bluetooth or
// notifications. GNOME's `gnome-control-center <panel>` and KDE's
// `systemsettings <module>`, the one of the running desktop first
// (XDG_CURRENT_DESKTOP), found by their fixed names on PATH.
//
// GUARANTEES
// - Only these two program names and the fixed page names below are run:
//   nothing from outside (no URL, no text of a caller) reaches the command.
// - The program is started through platform::posix::ChildProcess (no
//   shell) on the opener's worker queue and reaped there; open() returns at
//   once. A program started stays reaped after the opener is gone.
// - A page no installed program has answers none from command(), and
//   open() starts nothing and answers false (the caller shows no button).
//
//   SettingsOpener opener;                     // PATH and desktop of the process
//   if (opener.canOpen(SettingsTarget::bluetooth)) opener.open(SettingsTarget::bluetooth);

#include "platform/dispatch/DispatchQueue.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::workspace {

enum class SettingsTarget { privacy, bluetooth, notifications };

class SettingsOpener {
public:
    struct Options {
        // The folders searched, as PATH lists them; the process's PATH when none.
        std::optional<std::string> searchPath{};
        // XDG_CURRENT_DESKTOP's value; the process's when none.
        std::optional<std::string> currentDesktop{};
    };

    SettingsOpener();
    explicit SettingsOpener(Options options);

    // The argument vector that opens the page (the program as an absolute
    // path first), or none.
    std::optional<std::vector<std::string>> command(SettingsTarget target) const;
    bool canOpen(SettingsTarget target) const { return command(target).has_value(); }
    // Starts the program; false when no program opens the page.
    bool open(SettingsTarget target) const;

private:
    Options options_;
    // Runs and reaps the programs started; its work outlives the opener.
    platform::dispatch::DispatchQueue worker_;
};

} // namespace platform::workspace

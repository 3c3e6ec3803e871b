#pragma once

// Starts the settings application (the program Wexlo) for the helper: its
// "Open Settings" answers and its menu's "Settings…".
//
// GUARANTEES
// - The program is started directly through platform::posix::ChildProcess,
//   with its path as the only argument (open(): and the link after it): no
//   shell, nothing from outside on the command line. Its standard streams go
//   to /dev/null.
// - open() hands only a "wexlo://" link on; anything else is refused (one
//   log line, completion false) and nothing starts. A settings application
//   that runs already takes the link over from the one started.
// - launch() returns at once; the completion runs once on `completionQueue`
//   (the main queue by default) with true when the program started, false
//   when it could not (missing, not executable: logged).
// - The started program is reaped on a worker when it ends; the helper never
//   waits for it.
//
//   SettingsAppLauncher launcher({});
//   launcher.launch([](bool launched) { quit(); });

#include "platform/dispatch/DispatchQueue.hpp"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace WexUI {

class SettingsAppLauncher {
public:
    struct Options {
        // The settings program; installedExecutable() when empty.
        std::filesystem::path executable{};
        // Where completions run; the main queue when none.
        std::optional<platform::dispatch::DispatchQueue> completionQueue{};
    };

    explicit SettingsAppLauncher(Options options);

    // <prefix>/bin/Wexlo; from the build tree, the tree's Wexlo/App/Wexlo.
    static std::filesystem::path installedExecutable();

    const std::filesystem::path& executable() const { return options_.executable; }
    void launch(std::function<void(bool launched)> completion = {});
    // Starts it at a settings link (WUISettingsDeepLink.hpp).
    void open(std::string_view link, std::function<void(bool launched)> completion = {});

private:
    void start(std::vector<std::string> arguments, std::function<void(bool launched)> completion);

    Options options_;
    platform::dispatch::DispatchQueue reaper_{"SettingsAppLauncher", {.width = 4}};
};

} // namespace WexUI

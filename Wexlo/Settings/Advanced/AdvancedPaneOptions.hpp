#pragma once
// What the Advanced pane takes besides its base's options: the
// helper's maintenance tasks, the registry, the file panels, the
// uninstaller's pieces, its clock and queues. liveAdvancedSettingsOptions()
// wires the application's; tests hand in fakes.
//
//   auto* pane = new AdvancedSettingsController(base, liveAdvancedSettingsOptions(services));
#include "WexFoundation/ChangeTracking/TracksChanges.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QWidget;

namespace WexCore {
class SyncedPreferences;
}
namespace platform::ui {
class AlertPresenter;
}
namespace platform::keychain {
class Store;
}

namespace Wexlo {

class WexloHelperInstallerV2;

struct AdvancedPaneOptions {
    using TaskCompletion = std::function<void(bool succeeded)>;
    using Path = std::filesystem::path;

    // Whether the helper is connected. Default: the base options'.
    std::shared_ptr<WexFoundation::TracksChanges<bool>> hasHelperConnection{};
    // Required (liveAdvancedSettingsOptions() wires the process's):
    // has the helper clear its asset caches;
    std::function<void(TaskCompletion)> clearAssetCaches{};
    // empties the widget host's cache, throwing on failure;
    std::function<void()> cleanChronoCache{};
    // restarts the notification centre and has the helper clear its widget caches;
    std::function<void(TaskCompletion)> restartNotificationCenter{};
    // the registry and battery alerts.
    std::shared_ptr<WexCore::SyncedPreferences> prefs{};
    // SettingsPaneFactory gives the environment's; none: Qt message boxes.
    std::shared_ptr<platform::ui::AlertPresenter> alerts{};
    // The save panel with the proposed file name; none when cancelled. Default: FilePanel.
    std::function<std::optional<Path>(const std::string& fileName)> chooseExportFile{};
    // The open panel for JSON and property lists. Default: FilePanel.
    std::function<std::optional<Path>()> chooseImportFile{};
    // Shows a saved file in the file manager. Default: platform::workspace::revealFile.
    std::function<void(const std::string& path)> revealFile{};
    // Required: this computer's name as its device record shows it.
    std::function<std::string()> hostDeviceName{};
    // Default: AssetLocations::assetCacheURL().
    std::optional<Path> assetCacheFolder{};
    // Default: WMDisableAdvancedSettingsActionThrottle of the standard defaults.
    std::function<bool()> isActionThrottleDisabled{};
    // A new uninstall window (not deleted on close). Default: an
    // UninstallWindow over a new UninstallFlow with `installer` and `alerts`.
    std::function<QWidget*()> makeUninstallWindow{};
    // The helper's installer, whose registration the uninstaller removes,
    // the keychain whose items go with the preferences, and the helper's
    // autostart entry, which goes too.
    std::shared_ptr<WexloHelperInstallerV2> installer{};
    // The keychain is asked for when an uninstall window is made.
    std::function<std::shared_ptr<platform::keychain::Store>()> keychain{};
    Path helperAutostartEntry{};
    // The clock of the ten clicks. Default: the steady clock.
    std::function<std::chrono::steady_clock::time_point()> now{};
    // Where spinners are taken away and stores' results are shown. Default: the base options' main queue.
    std::optional<platform::dispatch::DispatchQueue> mainQueue{};
    // Where the registry's and the battery alerts' writes (an import, the
    // deletion of removed devices) run, off the GUI thread. Default: the
    // base options' background queue.
    std::optional<platform::dispatch::DispatchQueue> storeQueue{};
};

} // namespace Wexlo

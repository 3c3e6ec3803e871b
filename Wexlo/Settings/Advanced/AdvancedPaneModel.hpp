#pragma once
// The Advanced pane's decisions, without Qt: what each maintenance button
// shows while the helper comes and goes and its tasks end, when the ten
// clicks reveal the nerdy button, and the texts its file panel and alerts
// are made of.
//
// GUARANTEES
// - While the helper is not connected every maintenance button is disabled
//   with the not-running tooltip, and the notice shows.
// - A task that succeeded leaves its button disabled ("This is done") for the
//   model's life, unless the throttle is disabled (asked at each success);
//   a failed one leaves it as it was and is to be said.
// - The nerdy button is revealed at exactly the tenth click in a row, each
//   within the double-click interval of the one before.
// - Main thread only; the model keeps no reference to the pane.
//
//   AdvancedPaneModel model({.isActionThrottleDisabled = [] { return false; }});
//   model.setHelperConnected(false);   // every maintenance button: disabled, not running
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>

namespace Wexlo {

class AdvancedPaneModel {
public:
    // The maintenance buttons, in the pane's order.
    enum class Task { reloadAssetCache, clearWidgetCache, deleteRemovedDevices, exportBatteryAlerts, importBatteryAlerts };
    static constexpr std::array<Task, 5> maintenanceTasks{Task::reloadAssetCache, Task::clearWidgetCache,
                                                          Task::deleteRemovedDevices, Task::exportBatteryAlerts,
                                                          Task::importBatteryAlerts};

    struct ButtonState {
        bool enabled = true;
        // Plain text; empty: none.
        std::string toolTip{};
        friend bool operator==(const ButtonState&, const ButtonState&) = default;
    };

    // What the confirmation of "Delete Removed Devices" says.
    struct DeletionQuestion {
        // False: there is nothing to delete and the alert only says so.
        bool asksToDelete = false;
        std::string informativeText;
    };

    struct Options {
        // Whether a succeeded task keeps its button usable; none: never.
        std::function<bool()> isActionThrottleDisabled{};
    };

    explicit AdvancedPaneModel(Options options) : options_(std::move(options)) {}

    static constexpr bool requiresHelper() { return false; }

    void setHelperConnected(bool connected) { connected_ = connected; }
    bool showsHelperNotRunningNotice() const { return !connected_; }
    ButtonState buttonState(Task task) const;

    // A task ended; returns whether its failure is to be said.
    bool taskDidFinish(Task task, bool succeeded);

    // A left click's release at `now`; true when it reveals the nerdy button.
    bool clickDidEnd(std::chrono::steady_clock::time_point now, std::chrono::milliseconds doubleClickInterval);

    // The proposed export file name: a path separator or NUL in the
    // computer's name would make the name a path or cut it.
    static std::string exportFileName(std::string hostName);
    static DeletionQuestion deletionQuestion(std::int64_t count);
    // The failed task's explanation: the folder to clear by hand is the one
    // that holds the asset cache.
    static std::string taskFailedText(const std::filesystem::path& assetCacheFolder);

private:
    const Options options_;
    bool connected_ = true;
    std::set<Task> done_;
    int clicksInARow_ = 0;
    std::optional<std::chrono::steady_clock::time_point> lastClick_;
};

} // namespace Wexlo

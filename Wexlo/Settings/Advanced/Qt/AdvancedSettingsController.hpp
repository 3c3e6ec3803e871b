#pragma once

// The Advanced pane: maintenance actions the user rarely needs. Reload the
// downloaded device assets, clear the widget cache, delete the data of
// removed devices for good, export and import battery alerts, open the
// uninstaller, and a hidden button (ten clicks in a row on the pane reveal
// it) that opens the nerdy settings sheet.
//
// GUARANTEES
// - The pane never shows the helper overlay: while the helper connection is
//   down the five maintenance buttons are disabled with the not-running
//   tooltip; uninstall and the nerdy button stay usable. The connection is
//   followed only while the pane is shown.
// - A running reload or clear shows a spinner first in its button's row in
//   place of the button. Spinners go 700 ms after their task ends; tasks
//   ending within 700 ms of each other lose them together.
// - A task that succeeded leaves its button disabled ("This is done") for
//   the pane's life, unless WMDisableAdvancedSettingsActionThrottle is set
//   (read at each completion). While the helper is down such a button shows
//   the not-running tooltip instead.
// - A failed reload or widget-cache clear leaves the button usable and, while
//   the pane is shown, says so naming the folder to clear by hand.
// - Import stores nothing before the user confirms; the importer refuses
//   files over 1 MiB and anything it cannot decode.
// - Main thread only; completions come back through the main queue and find
//   a closed pane gone.
//
//   auto* pane = new AdvancedSettingsController(base, liveAdvancedSettingsOptions(services));
//   tabs->addTab(pane, title);

#include "Wexlo/Settings/Advanced/AdvancedPaneModel.hpp"
#include "Wexlo/Settings/Advanced/AdvancedPaneOptions.hpp"
#include "Wexlo/Settings/SettingsBaseController.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Concurrency/CoalescingExecutor.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Cancellable.hpp"

#include <QPointer>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace Wexlo {

class PaneWindowSlot;

class AdvancedSettingsController : public SettingsBaseController {
public:
    using Options = AdvancedPaneOptions;
    using TaskCompletion = AdvancedPaneOptions::TaskCompletion;
    using Path = AdvancedPaneOptions::Path;

    // Throws std::invalid_argument naming a missing required option.
    AdvancedSettingsController(SettingsPaneBaseOptions pane, Options options, QWidget* parent = nullptr);
    ~AdvancedSettingsController() override;

    // The pane never asks for the helper overlay: it handles the helper's
    // absence button by button.
    bool requiresHelper() const override { return AdvancedPaneModel::requiresHelper(); }

    QLabel* helperNotRunningNotice() const { return helperNotRunningNotice_; }
    QPushButton* reloadAssetCacheButton() const { return reloadAssetCacheButton_; }
    QPushButton* clearWidgetCacheButton() const { return clearWidgetCacheButton_; }
    QPushButton* deleteRemovedDevicesButton() const { return deleteRemovedDevicesButton_; }
    QPushButton* exportBatteryAlertsButton() const { return exportBatteryAlertsButton_; }
    QPushButton* importBatteryAlertsButton() const { return importBatteryAlertsButton_; }
    QPushButton* uninstallButton() const { return uninstallButton_; }
    QPushButton* nerdySettingsButton() const { return nerdySettingsButton_; }
    QWidget* uninstallWindow() const;

    void reloadAssetCacheClicked(QPushButton* sender);
    void clearWidgetCacheClicked(QPushButton* sender);
    void deleteRemovedDevicesClicked();
    void exportBatteryAlertsClicked();
    void importBatteryAlertsClicked();
    void importBatteryAlerts(const Path& file);
    void uninstallClicked();
    void nerdySettingsClicked();
    void revealNerdySettingsButton();

protected:
    void viewWillAppear() override;
    void viewWillDisappear() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    using Buttons = std::vector<QPointer<QPushButton>>;

    QPushButton* addButton(const std::string& title, const char* name);
    QPushButton* maintenanceButton(AdvancedPaneModel::Task task) const;
    // Shows the model's state of the task's button.
    void showButtonState(AdvancedPaneModel::Task task);
    void updateMaintenanceButtons(bool connected);
    void showProgress(QPushButton* control);
    void finishMaintenanceTask(AdvancedPaneModel::Task task, QPointer<QPushButton> control, bool success);
    void stopLoading(const Buttons& controls);
    void presentTaskFailedAlert();
    // The reply of a task, brought onto the main queue for a pane that still exists.
    TaskCompletion onMain(std::function<void(AdvancedSettingsController&, bool)> handler);

    Options options_;
    AdvancedPaneModel model_;
    // The buttons' rows, the pane's content.
    QWidget* content_;
    QLabel* helperNotRunningNotice_;
    QPushButton* reloadAssetCacheButton_;
    QPushButton* clearWidgetCacheButton_;
    QPushButton* deleteRemovedDevicesButton_;
    QPushButton* exportBatteryAlertsButton_;
    QPushButton* importBatteryAlertsButton_;
    QPushButton* uninstallButton_;
    QPushButton* nerdySettingsButton_;
    std::optional<WexBase::Cancellable> helperRunningObservation_;
    std::unique_ptr<WexFoundation::CoalescingExecutor<Buttons>> stopLoadingExecutor_;
    PaneWindowSlot* uninstallWindow_;
    // Whether the pane is still alive, for the replies of tasks.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace Wexlo

#pragma once
// The settings window: a toolbar of tabs over the selected pane. It keeps
// its frame (saved as "WexloSettings" in the standard defaults) and keeps
// the window inside the visible area of its screen.
//
// GUARANTEES
// - Frame keeping: scheduleWindowFrameAdjustment() queues at most one
//   adjustment per main-queue turn, only while the window is visible. An
//   adjustment centres the window when no frame was saved (once) or when
//   CenterSettingsWindow was set at the last showWindow(), then keeps the
//   frame inside the screen's visible frame less a 12-point margin (less on
//   screens under 25 points); it sets the frame only when it differs.
// - showWindow() and screen changes have the selected pane update its
//   geometry, then schedule an adjustment. A move or resize that leaves the
//   window taller than the visible frame allows (the window manager's
//   decorations arrive after the pane measured its room) has the pane
//   measure again, once per window height, so that the window fits.
// - Only the selected tab's pane is made before the window shows; the other
//   panes are made on the main queue once the window has presented its
//   first frame (the shown pane's Qt Quick content where it has some), or
//   when their tab is selected first.
//
//   auto* window = PreferencesWindowController::instantiate(environment);
//   window->showWindow(nullptr);
#include "Wexlo/Settings/SettingsEnvironment.hpp"
#include "Wexlo/Settings/SettingsPaneOptions.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexUI/Qt/DeviceStatsWindowController.hpp"

#include <QEvent>
#include <QMainWindow>
#include <QPointer>

#include <memory>
#include <string>
#include <vector>

namespace WexFoundation {
struct DeviceDescription;
}

namespace Wexlo {

class ApprovalSheetPresenter;
class PreferencesTabViewController;
class SettingsBaseController;
class UpdateAvailableTitlebarAccessoryController;

class PreferencesWindowController : public QMainWindow {
    Q_OBJECT
public:
    // The window with its tabs and panes, loaded (windowDidLoad() has run), not shown.
    static PreferencesWindowController* instantiate(std::shared_ptr<const SettingsEnvironment> environment,
                                                    SettingsPaneOptions panes = {});
    ~PreferencesWindowController() override;

    PreferencesTabViewController* tabController() const { return tabController_; }

    void showWindow(QObject* sender);
    void scheduleWindowFrameAdjustment();
    // What the window delegate hears; the application's own delegate takes
    // these over once it shows the window.
    void windowDidResize();
    void windowDidChangeScreen();

    bool isWindowFrameAdjustmentScheduled() const { return isWindowFrameAdjustmentScheduled_; }

    // In-app help: "analytics-privacy" (any case) opens the analytics privacy
    // sheet; any other identifier is logged and shows nothing.
    void openInAppHelpDocument(const std::string& identifier);
    void presentAnalyticsPrivacyHelp();
    // The device's statistics window, replacing an earlier one; nothing
    // without a statistics client (the helper is not connected).
    void showStatsWindow(const WexFoundation::DeviceDescription& device, QObject* sender);
    // WMResetDeviceDescriptions and WMResetIgnoredDeviceIdentifiers, each
    // switched off once it acted.
    void honorPreSetupDebugFlags();
    // WMSelectPreferencesTab: selects that tab through the deep-link handler.
    void honorPostSetupDebugFlags();

    // The update button's controller while an update is available.
    UpdateAvailableTitlebarAccessoryController* updateAvailableAccessoryController() const;
    ApprovalSheetPresenter& approvalSheets() const { return *approvalSheets_; }
    // The analytics privacy sheet while shown.
    QWidget* presentedSheet() const { return presentedSheet_; }
    WexUI::DeviceStatsWindowController* statsWindowController() const { return statsWindowController_; }

protected:
    PreferencesWindowController(std::shared_ptr<const SettingsEnvironment> environment, SettingsPaneOptions panes);

    virtual void windowDidLoad();
    bool event(QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void configureFrameAutosave();
    void saveFrame();
    void adjustForSelectedTab();
    void adjustWindowFrame();
    void updateAvailabilityDidChange();
    void offerToUnpairHostSwapPeers();
    // After the first frame: makes the panes not made yet.
    void makePendingPanesAfterFirstFrame(QEvent::Type event);
    void makePendingPanesSoon();
    // After a move or resize: the pane measures its room again while the window does not fit.
    void fitAfterFrameChange();
    SettingsBaseController* selectedPane() const;
    // A Boolean behaviour switch of the standard defaults.
    bool debugFlag(const char* key) const;

    std::shared_ptr<const SettingsEnvironment> environment_;
    PreferencesTabViewController* tabController_ = nullptr;
    std::vector<WexBase::Cancellable> cancellables_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool shouldCenterWindowAfterInitialLayout_ = false;
    bool shouldCenterWindowOnNextAdjustment_ = false;
    bool isWindowFrameAdjustmentScheduled_ = false;
    bool isAdjustingWindowFrame_ = false;
    bool waitsForFirstFrame_ = true;
    // The window's frame height when a move or resize last had the pane measure again.
    int remeasuredAtHeight_ = -1;
    QPointer<UpdateAvailableTitlebarAccessoryController> updateAvailableAccessory_;
    QPointer<QWidget> updateAvailableView_;
    std::unique_ptr<ApprovalSheetPresenter> approvalSheets_;
    QPointer<QWidget> presentedSheet_;
    QPointer<WexUI::DeviceStatsWindowController> statsWindowController_;
};

} // namespace Wexlo

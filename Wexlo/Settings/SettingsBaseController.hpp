#pragma once
// The base of every settings pane: it sizes the pane to its content within
// the room the screen leaves, and covers it with the helper overlay while the
// helper is off or unreachable (unless requiresHelper() is false).
//
// GUARANTEES
// - Height: on each appearance the pane computes availableContentHeight()
//   into settingsWindowGeometry(), then, on a later main-queue turn, its
//   preferred height h = min(M, max(fitting, min(M, 460))) as its minimum
//   height. A pane taller than h is held at exactly h for one layout pass
//   (the window shrinks with it), then released; the window controller is
//   asked to keep the window on screen either way.
// - Overlay: evaluated when the content widget changes, at each helper
//   connection value (debounced 500 ms on the main queue's clock, each one
//   recorded in the shared helperConnectionLost) and after a shrink.
//   Enabled and connected hides it; otherwise it shows "connectionFailed"
//   when enabled, "disabled" when not. The content is hidden under it.
// - Hiding fades it out over 0.32 s when an enable request was made from it,
//   else at once. A show during a fade keeps the overlay.
// - enableHelper() disables the overlay's buttons until the overlay is
//   installed anew or the request or the connection attempt reports
//   failure. The helper agent's state is read on `background`.
// - Subscriptions live while the pane is shown: hidden panes do not react.
//
//   class AudioPane : public SettingsBaseController { ... setContentWidget(screen); };
#include "Wexlo/HelperOverlay/HelperOverlayReason.hpp"
#include "Wexlo/Settings/SettingsPaneBaseOptions.hpp"

#include "WexBase/Cancellable.hpp"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

class QVBoxLayout;

namespace Wexlo {

class SettingsTabHelperOverlayView;
class SettingsWindowGeometry;

class SettingsBaseController : public QWidget {
    Q_OBJECT
public:
    // The least preferred height of a pane, in points.
    static constexpr int kMinimumContentHeight = 460;

    explicit SettingsBaseController(SettingsPaneBaseOptions options, QWidget* parent = nullptr);
    ~SettingsBaseController() override;

    // Whether the pane's settings act only through the helper (then the overlay covers it).
    virtual bool requiresHelper() const { return true; }

    // Made on first use with the height available then.
    SettingsWindowGeometry& settingsWindowGeometry();
    // Made on first use, kept.
    SettingsTabHelperOverlayView& overlayView();

    // The room for the pane's content: the window's screen less the 12-point
    // margin and the window's own decorations; without a window 0.84 of the
    // main screen's visible height (at least 540); without screens 720.
    virtual double availableContentHeight() const;
    void updateWindowGeometry();
    virtual void maximumContentHeightDidChange(double height);
    void updatePreferredContentHeight();
    void showHelperOverlay(HelperOverlayReason reason);
    void hideHelperOverlay();
    bool isEnablingHelper() const { return isEnablingHelper_; }
    void setEnablingHelper(bool enabling);
    // The overlay's primary action: enables the helper, or only reconnects
    // when it is switched on and its agent enabled.
    void enableHelper(QObject* sender);

    bool hasInstalledOverlayView() const { return hasInstalledOverlayView_; }
    // The preferred height set last (the minimum height the pane keeps).
    int preferredContentHeight() const { return preferredHeight_; }
    // Whether the pane is held at its preferred height for a shrink.
    bool isShrinking() const { return shrinking_; }

    // The pane's content (the overlay hides it, its size hint is the fitting
    // height); replaces and deletes an earlier one. nullptr removes it.
    void setContentWidget(QWidget* content);
    QWidget* contentWidget() const { return content_; }

signals:
    // After a helper-overlay evaluation showed or hid the overlay.
    void helperOverlayChanged();

protected:
    const SettingsPaneBaseOptions& paneOptions() const { return options_; }

    // The lifecycle, from the widget's first show, shows and hides. Overrides call the base first.
    virtual void viewDidLoad();
    virtual void viewWillAppear();
    virtual void viewDidAppear();
    virtual void viewWillDisappear();

    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void evaluateHelperOverlay(bool connected);
    void finishShrink();
    void scheduleWindowFrameAdjustment();

    SettingsPaneBaseOptions options_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::vector<WexBase::Cancellable> cancellables_;
    SettingsWindowGeometry* geometry_ = nullptr;
    SettingsTabHelperOverlayView* overlay_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    QPointer<QWidget> content_;
    int preferredHeight_ = kMinimumContentHeight;
    bool shrinking_ = false;
    bool loaded_ = false;
    bool appeared_ = false;
    bool hasInstalledOverlayView_ = false;
    bool isEnablingHelper_ = false;
    // Counts shows and fades, so that a fade's end leaves an overlay shown since.
    std::uint64_t overlayGeneration_ = 0;
};

} // namespace Wexlo

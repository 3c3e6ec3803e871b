/*
 * Hosts the content of a settings pane: fits its height to the content and the screen, and covers
 * it with an overlay while the helper app it needs is off or unreachable. Showing the pane runs
 * viewDidLoad() once, then subscribes to the helper connection, evaluates the overlay and
 * measures; hiding it drops the subscription. Work put on the main queue holds a QPointer to the
 * pane, so it does nothing once the pane is gone.
 */
#include "Wexlo/Settings/SettingsBaseController.hpp"

#include "Wexlo/Settings/PreferencesWindowController.hpp"
#include "Wexlo/Settings/SettingsEnvironment.hpp"
#include "Wexlo/Settings/SettingsTabHelperOverlayView.hpp"
#include "Wexlo/Settings/SettingsWindowGeometry.hpp"

#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QShowEvent>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

namespace Wexlo {

namespace {

constexpr auto kConnectionDebounce = std::chrono::milliseconds(500);
constexpr int kFadeMilliseconds = 320;
// Used by availableContentHeight() while the pane has no window: a 1000-point screen gives 840, a
// 600-point one gives 504, raised to the least height of 540.
constexpr double kScreenShareWithoutWindow = 0.84;
constexpr double kLeastHeightWithoutWindow = 540;
constexpr double kHeightWithoutScreen = 720;

} // namespace

SettingsBaseController::SettingsBaseController(SettingsPaneBaseOptions options, QWidget* parent)
    : QWidget(parent), options_(std::move(options)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    setMinimumHeight(preferredHeight_);
}

SettingsBaseController::~SettingsBaseController() {
    *alive_ = false;
    // Out of the view hierarchy the overlay has no parent to delete it.
    if (overlay_ != nullptr && overlay_->parent() != this) delete overlay_;
}

// Made on first use with the height available then; updateWindowGeometry() must run for a later
// change of window or screen to reach it.
SettingsWindowGeometry& SettingsBaseController::settingsWindowGeometry() {
    if (geometry_ == nullptr) geometry_ = new SettingsWindowGeometry(availableContentHeight(), this);
    return *geometry_;
}

SettingsTabHelperOverlayView& SettingsBaseController::overlayView() {
    if (overlay_ == nullptr) {
        QPointer<SettingsBaseController> self(this);
        overlay_ = new SettingsTabHelperOverlayView(
            false, true,
            [self](QObject* sender) {
                if (self) self->enableHelper(sender);
            },
            options_.openLoginItems);
        overlay_->hide();
        // showHelperOverlay() and hideHelperOverlay() cast graphicsEffect() to this type without a
        // check, so the overlay must keep this effect.
        overlay_->setGraphicsEffect(new QGraphicsOpacityEffect(overlay_));
    }
    return *overlay_;
}

// Takes ownership of `content` and gives up the old one; null leaves the pane empty. Setting the
// same widget again must return early, or it would be scheduled for deletion while still in use.
void SettingsBaseController::setContentWidget(QWidget* content) {
    if (content == content_) return;
    if (content_) {
        layout_->removeWidget(content_);
        content_->deleteLater();
    }
    content_ = content;
    if (content != nullptr) {
        layout_->addWidget(content);
        content->show();
    }
    // Stands for the observation of the child controllers: the overlay
    // follows the content that comes and goes.
    if (appeared_) evaluateHelperOverlay(!*options_.helperConnectionLost);
}

// Tries three sources in turn: the visible frame for the pane's window, the main screen's frame,
// then a fixed height. A pane that is its own window skips the first.
double SettingsBaseController::availableContentHeight() const {
    QWidget* top = window();
    if (top != this && top != nullptr && options_.visibleFrameForWindow) {
        if (const auto frame = options_.visibleFrameForWindow(top)) {
            const QRectF bounds = settingsWindowBounds(QRectF(*frame));
            // The window's decorations, toolbar and frame, above and below the pane.
            const double chrome = top->frameGeometry().height() - height();
            // With bounds 1000 high, a window frame of 900 and a pane of 700, the chrome is 200
            // and the pane may take 800.
            return std::max(1.0, bounds.height() - chrome);
        }
    }
    if (options_.mainScreenVisibleFrame) {
        if (const auto main = options_.mainScreenVisibleFrame()) {
            return std::max(main->height() * kScreenShareWithoutWindow, kLeastHeightWithoutWindow);
        }
    }
    return kHeightWithoutScreen;
}

void SettingsBaseController::updateWindowGeometry() {
    const double available = availableContentHeight();
    settingsWindowGeometry().setMaximumContentHeight(available);
    maximumContentHeightDidChange(available);
    updateGeometry();
    // Measured on a later turn of the queue, once the content has had a chance to lay itself out
    // for the new limit.
    options_.mainQueue.async([self = QPointer<SettingsBaseController>(this)] {
        if (self) self->updatePreferredContentHeight();
    });
}

void SettingsBaseController::maximumContentHeightDidChange(double) {}

void SettingsBaseController::updatePreferredContentHeight() {
    QWidget* fitting = content_ ? content_.data() : this;
    const double fittingHeight = fitting == this ? layout_->sizeHint().height() : fitting->sizeHint().height();
    const double limit = settingsWindowGeometry().maximumContentHeight();
    // The content's height, raised to the minimum but never above the limit: with a limit of 500,
    // content of 900 gives 500, and so does a minimum larger than 500.
    const double preferred = std::min(limit, std::max(fittingHeight, std::min(limit, double(kMinimumContentHeight))));
    preferredHeight_ = static_cast<int>(preferred);
    setMinimumHeight(preferredHeight_);
    // The page holder caches its children's hints: tell it they changed.
    if (QWidget* holder = parentWidget()) holder->updateGeometry();

    // A smaller minimum alone would not shrink the pane, so the window gives up the excess: a pane
    // of 700 that prefers 520 takes 180 off the window's height.
    if (height() > preferredHeight_) {
        // Held at h for one pass, so the window takes the smaller size.
        const int excess = height() - preferredHeight_;
        shrinking_ = true;
        setMaximumHeight(preferredHeight_);
        if (QWidget* top = window(); top != this) {
            // Recomputed before the resize, which is held to the window's minimum size; that may
            // still stem from the taller pane.
            if (QLayout* windowLayout = top->layout()) windowLayout->activate();
            top->resize(top->width(), top->height() - excess);

        } else {
            resize(width(), preferredHeight_);
        }
        auto self = QPointer<SettingsBaseController>(this);
        options_.mainQueue.async([self] {
            if (self) self->finishShrink();
        });
        // finishShrink() schedules the frame adjustment in this case, after the height cap is
        // lifted.
        return;
    }
    scheduleWindowFrameAdjustment();
}

void SettingsBaseController::finishShrink() {
    shrinking_ = false;
    setMaximumHeight(QWIDGETSIZE_MAX);
    if (appeared_) evaluateHelperOverlay(!*options_.helperConnectionLost);
    scheduleWindowFrameAdjustment();
}

// Does nothing when the pane sits in some other kind of window, as the cast then gives null.
void SettingsBaseController::scheduleWindowFrameAdjustment() {
    if (auto* controller = qobject_cast<PreferencesWindowController*>(window())) controller->scheduleWindowFrameAdjustment();
}

// A helper that is switched off, or whose state can't be asked, shows as disabled whatever
// `connected` says; connectionFailed is only for one that is on but not connected.
void SettingsBaseController::evaluateHelperOverlay(bool connected) {
    if (!requiresHelper()) return;
    const bool enabled = options_.isHelperAppEnabled && options_.isHelperAppEnabled();
    if (enabled && connected) {
        if (hasInstalledOverlayView_) hideHelperOverlay();
    } else {
        showHelperOverlay(enabled ? HelperOverlayReason::connectionFailed : HelperOverlayReason::disabled);
    }
    emit helperOverlayChanged();
}

void SettingsBaseController::showHelperOverlay(HelperOverlayReason reason) {
    auto& overlay = overlayView();
    // Makes the removal pending from an earlier hideHelperOverlay() void, so it can't take away
    // the overlay shown now.
    ++overlayGeneration_;
    overlay.setReason(reason);
    static_cast<QGraphicsOpacityEffect*>(overlay.graphicsEffect())->setOpacity(1);
    if (content_) content_->hide();
    // An overlay already in place only gets its new reason; its buttons stay as they are, so an
    // enabling attempt in progress keeps them disabled.
    if (hasInstalledOverlayView_ && overlay.parentWidget() == this) return;
    // Above every other child, filling the pane; outside the layout.
    overlay.setParent(this);
    overlay.setGeometry(rect());
    overlay.raise();
    overlay.show();
    hasInstalledOverlayView_ = true;
    // Comes after the flag is set, because setEnablingHelper() reaches the buttons only of an
    // installed overlay.
    setEnablingHelper(false);
}

void SettingsBaseController::hideHelperOverlay() {
    if (!hasInstalledOverlayView_) return;
    if (content_) content_->show();
    auto* effect = static_cast<QGraphicsOpacityEffect*>(overlay_->graphicsEffect());
    // If hiding takes number 5 and the overlay is shown again within the fade, the number becomes
    // 6 and `finish` leaves the overlay alone.
    const std::uint64_t generation = ++overlayGeneration_;
    auto finish = [self = QPointer<SettingsBaseController>(this), generation] {
        if (!self || self->overlayGeneration_ != generation) return;
        self->overlay_->hide();
        self->overlay_->setParent(nullptr);
        self->hasInstalledOverlayView_ = false;
    };
    // Only a hide that follows the user's press of the enabling button fades; otherwise the
    // overlay goes at once.
    if (!isEnablingHelper_) {
        effect->setOpacity(0);
        finish();
        return;
    }
    // The picture fades on Qt's timer; the removal follows the main queue's clock.
    auto* animation = new QVariantAnimation(overlay_);
    animation->setStartValue(effect->opacity());
    animation->setEndValue(0.0);
    animation->setDuration(kFadeMilliseconds);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, effect,
            [effect](const QVariant& value) { effect->setOpacity(value.toDouble()); });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
    options_.mainQueue.asyncAfter(std::chrono::milliseconds(kFadeMilliseconds), finish);
}

void SettingsBaseController::setEnablingHelper(bool enabling) {
    isEnablingHelper_ = enabling;
    if (hasInstalledOverlayView_) overlay_->setButtonsEnabled(!enabling);
}

// Disables the buttons, then takes the shortest way to a running helper: launch it if app and
// agent are both enabled, else request enabling first and launch on success. Success doesn't
// remove the overlay here; that waits for a connection report to reach evaluateHelperOverlay().
void SettingsBaseController::enableHelper(QObject* sender) {
    setEnablingHelper(true);
    auto self = QPointer<SettingsBaseController>(this);
    const auto background = options_.background;
    const auto mainQueue = options_.mainQueue;
    // One connection attempt, on `background`; a failed one gives the buttons
    // back, so the user can try again.
    auto launch = [self, mainQueue, launchHelper = options_.launchHelper] {
        if (!launchHelper || launchHelper()) return;
        mainQueue.async([self] {
            if (self) self->setEnablingHelper(false);
        });
    };
    // Runs on the main queue or directly from enableHelper(), since it uses the pane's options.
    // The reply handler has its own copies of `background` and `launch`, so it can start the
    // launch even if the pane is gone.
    auto requestEnable = [self, sender = QPointer<QObject>(sender), background, launch] {
        if (!self) return;
        self->options_.setHelperAppEnabled(true, sender.data(), [self, background, launch](bool success) {
            if (success) {
                background.async(launch);
            } else if (self) {
                self->setEnablingHelper(false);
            }
        });
    };
    if (!options_.isHelperAppEnabled() || !options_.isHelperAgentEnabled) {
        requestEnable();
        return;
    }
    // The agent's state is a file or bus read: asked off the main queue.
    background.async([isAgentEnabled = options_.isHelperAgentEnabled, mainQueue, launch, requestEnable] {
        if (isAgentEnabled()) {
            launch();
        } else {
            mainQueue.async(requestEnable);
        }
    });
}

void SettingsBaseController::viewDidLoad() { setMinimumHeight(preferredHeight_); }

void SettingsBaseController::viewWillAppear() {
    QPointer<SettingsBaseController> self(this);
    if (requiresHelper() && options_.hasHelperConnection) {
        // Counts the reports of this appearance; a delayed evaluation runs only if its number is
        // still the latest. Connected at 0 ms and lost at 200 ms: the check at 500 ms finds 2
        // instead of 1 and stops, the one at 700 ms applies the loss.
        auto generation = std::make_shared<std::uint64_t>(0);
        cancellables_.push_back(options_.hasHelperConnection->observe(
            {WexFoundation::TracksChanges<bool>::ObserverOption::initialize},
            [self, generation, queue = options_.mainQueue](const bool& connected) {
                const std::uint64_t mine = ++*generation;
                queue.asyncAfter(kConnectionDebounce, [self, generation, mine, connected] {
                    if (!self || *generation != mine || !self->appeared_) return;
                    *self->options_.helperConnectionLost = !connected;
                    self->evaluateHelperOverlay(connected);
                });
            }));
        // Ends the pending debounce with the subscription.
        cancellables_.emplace_back([generation] { ++*generation; });
    }
}

void SettingsBaseController::viewDidAppear() {
    // Also queues a second measurement; the direct one below gives the pane a fitting height right
    // away.
    updateWindowGeometry();
    updatePreferredContentHeight();
}

// The next appearance subscribes afresh, and the `initialize` option then delivers the current
// state, so changes missed while hidden are caught up.
void SettingsBaseController::viewWillDisappear() { cancellables_.clear(); }

void SettingsBaseController::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, as when a minimised window is restored, and
    // don't count as the pane appearing.
    if (event->spontaneous() || appeared_) return;
    if (!loaded_) {
        loaded_ = true;
        viewDidLoad();
    }
    // Content set from viewDidLoad() comes before this, so setContentWidget() skips the overlay
    // for it; the evaluation below covers that content.
    appeared_ = true;
    viewWillAppear();
    // The initial value of the content observation.
    evaluateHelperOverlay(!*options_.helperConnectionLost);
    viewDidAppear();
}

void SettingsBaseController::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    if (event->spontaneous() || !appeared_) return;
    appeared_ = false;
    viewWillDisappear();
}

} // namespace Wexlo

namespace Wexlo {

void SettingsBaseController::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The overlay is outside the layout, so nothing else keeps it covering the whole pane.
    if (hasInstalledOverlayView_) overlay_->setGeometry(rect());
}

} // namespace Wexlo

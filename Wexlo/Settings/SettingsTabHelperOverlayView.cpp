/*
 * Builds a centred column of an optional icon, a message and two buttons once, and afterwards
 * changes only texts, visibility and enabled state. A new reason goes through setReason() to
 * applyTexts(), which rewrites the title and message and decides whether the second button shows;
 * entering a parent runs the same step. Clicks end in the callbacks given at construction, either
 * of which may be empty, and Return takes the primary button's path.
 */
#include "Wexlo/Settings/SettingsTabHelperOverlayView.hpp"

#include "Wexlo/HelperOverlay/HelperOverlayTexts.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Wexlo {

namespace {

constexpr int kSideMargin = 97;
constexpr int kMessageMaximumWidth = 420;
constexpr int kStackSpacing = 22;
constexpr int kIconSpacing = 12;
constexpr int kPrimaryButtonSpacing = 8;
constexpr int kIconSize = 22;
constexpr int kMessagePointSize = 14;

} // namespace

SettingsTabHelperOverlayView::SettingsTabHelperOverlayView(bool fullWidth, bool backgroundMaterialEnabled,
                                                           Action primaryButtonAction,
                                                           std::function<void()> openSystemSettings, QWidget* parent)
    : QWidget(parent),
      fullWidth_(fullWidth),
      backgroundMaterialEnabled_(backgroundMaterialEnabled),
      primaryButtonAction_(std::move(primaryButtonAction)),
      openSystemSettings_(std::move(openSystemSettings)) {
    setObjectName(QStringLiteral("helperOverlay"));
    // A plain child widget paints no background of its own, so without this the pane beneath shows
    // through.
    if (backgroundMaterialEnabled_) {
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Window);
    }

    // The first texts are those of the disabled reason, which is also the initial value of
    // reason_, so an early setReason(disabled) can return at once with the right texts in place.
    messageLabel_ = new QLabel(message(HelperOverlayReason::disabled), this);
    messageLabel_->setObjectName(QStringLiteral("helperOverlayMessage"));
    messageLabel_->setTextFormat(Qt::PlainText);
    messageLabel_->setWordWrap(true);
    messageLabel_->setAlignment(Qt::AlignCenter);
    messageLabel_->setMaximumWidth(kMessageMaximumWidth);
    messageLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Points of the design are logical pixels here.
    QFont font = messageLabel_->font();
    font.setPixelSize(kMessagePointSize);
    messageLabel_->setFont(font);
    QPalette palette = messageLabel_->palette();
    // The placeholder colour dims the message; it is copied once, from the palette in force at
    // construction.
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    messageLabel_->setPalette(palette);

    primaryButton_ = new QPushButton(primaryButtonTitle(HelperOverlayReason::disabled), this);
    primaryButton_->setObjectName(QStringLiteral("helperOverlayPrimaryButton"));
    // The action receives the button as its sender. With this view as the context object, the
    // connection ends when the view does.
    connect(primaryButton_, &QPushButton::clicked, this, [this] {
        if (primaryButtonAction_) primaryButtonAction_(primaryButton_);
    });

    systemSettingsButton_ =
        new QPushButton(helperOverlaySystemSettingsButtonTitle(), this);
    systemSettingsButton_->setObjectName(QStringLiteral("helperOverlaySystemSettingsButton"));
    systemSettingsButton_->setVisible(false);
    connect(systemSettingsButton_, &QPushButton::clicked, this, [this] {
        if (openSystemSettings_) openSystemSettings_();
    });

    auto* stack = new QVBoxLayout;
    stack->setSpacing(0);
    // A theme without the icon leaves out both the label and its spacing, so no gap stands above
    // the message.
    if (QIcon::hasThemeIcon(QStringLiteral("switch.2"))) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("helperOverlayIcon"));
        icon->setPixmap(QIcon::fromTheme(QStringLiteral("switch.2")).pixmap(kIconSize, kIconSize));
        stack->addWidget(icon, 0, Qt::AlignHCenter);
        stack->addSpacing(kIconSpacing);
    }
    stack->addWidget(messageLabel_);
    stack->addSpacing(kStackSpacing);
    stack->addWidget(primaryButton_, 0, Qt::AlignHCenter);
    stack->addSpacing(kPrimaryButtonSpacing);
    stack->addWidget(systemSettingsButton_, 0, Qt::AlignHCenter);

    auto* outer = new QVBoxLayout(this);
    // In a view 600 wide the margins leave 600 - 2 * 97 = 406 for the content, less than the
    // message's maximum of 420; at full width that maximum is what limits the message.
    const int margin = fullWidth_ ? 0 : kSideMargin;
    outer->setContentsMargins(margin, 0, margin, 0);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addLayout(stack);
    row->addStretch(1);
    outer->addStretch(1);
    outer->addLayout(row);
    outer->addStretch(1);
}

QString SettingsTabHelperOverlayView::primaryButtonTitle(HelperOverlayReason reason) {
    return helperOverlayPrimaryButtonTitle(reason);
}

QString SettingsTabHelperOverlayView::message(HelperOverlayReason reason) { return helperOverlayMessage(reason); }

void SettingsTabHelperOverlayView::setReason(HelperOverlayReason reason) {
    if (reason == reason_) return;
    reason_ = reason;
    applyTexts();
}

// This also governs the Return key, since keyPressEvent() asks the primary button. The second
// button is set even while hidden, so it has the right state when a lost connection shows it.
void SettingsTabHelperOverlayView::setButtonsEnabled(bool enabled) {
    buttonsEnabled_ = enabled;
    primaryButton_->setEnabled(enabled);
    systemSettingsButton_->setEnabled(enabled);
}

void SettingsTabHelperOverlayView::applyTexts() {
    primaryButton_->setText(primaryButtonTitle(reason_));
    messageLabel_->setText(message(reason_));
    systemSettingsButton_->setVisible(reason_ == HelperOverlayReason::connectionFailed);
}

bool SettingsTabHelperOverlayView::event(QEvent* event) {
    // Qt sends ParentChange after the change, so parentWidget() is already the new parent; being
    // detached leaves the texts alone. The event still goes on to QWidget.
    if (event->type() == QEvent::ParentChange && parentWidget() != nullptr) applyTexts();
    return QWidget::event(event);
}

void SettingsTabHelperOverlayView::keyPressEvent(QKeyEvent* event) {
    // Key_Enter is the keypad's key. click() emits clicked, so the keyboard runs the same action
    // as the mouse; with the button disabled the key goes to QWidget's own handling.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && primaryButton_->isEnabled()) {
        primaryButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace Wexlo

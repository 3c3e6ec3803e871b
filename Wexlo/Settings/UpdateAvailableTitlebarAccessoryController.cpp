/*
 * Builds a small view around one tool button and passes its clicks to a stored callback. The view
 * and its click connection are made together on the first call to view(), and later calls return
 * the same pointer.
 */
#include "Wexlo/Settings/UpdateAvailableTitlebarAccessoryController.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <QHBoxLayout>
#include <QIcon>

namespace Wexlo {

UpdateAvailableTitlebarAccessoryController::ContentView::ContentView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("updateAvailableAccessory"));
    const QString title = QString::fromStdString(WexFoundation::LocalizedStrings::loc_AppUpdateAvailableTitle());
    button_ = new QToolButton(this);
    button_->setObjectName(QStringLiteral("updateAvailableButton"));
    button_->setText(title);
    button_->setToolTip(title);
    button_->setAccessibleName(title);
    // The second name is looked up as the fallback, used when the icon theme has no entry for the
    // first.
    button_->setIcon(QIcon::fromTheme(QStringLiteral("arrow.down.circle.fill"),
                                      QIcon::fromTheme(QStringLiteral("software-update-available"))));
    button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button_->setAutoRaise(false);
    // Fixed both ways holds the button at its size hint when the view is given more room.
    button_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(kHorizontalPadding, kVerticalPadding, kHorizontalPadding, kVerticalPadding);
    layout->addWidget(button_);
}

UpdateAvailableTitlebarAccessoryController::UpdateAvailableTitlebarAccessoryController(std::function<void()> action,
                                                                                       QObject* parent)
    : QObject(parent), action_(std::move(action)) {}

UpdateAvailableTitlebarAccessoryController::~UpdateAvailableTitlebarAccessoryController() = default;

UpdateAvailableTitlebarAccessoryController::ContentView* UpdateAvailableTitlebarAccessoryController::view() {
    if (view_ == nullptr) {
        view_ = new ContentView;
        // Connecting only in the creating branch keeps one click to one run of the action, however
        // often view() is called.
        connect(view_->button(), &QToolButton::clicked, this, &UpdateAvailableTitlebarAccessoryController::buttonClicked);
    }
    return view_;
}

void UpdateAvailableTitlebarAccessoryController::buttonClicked() {
    // Calling an empty std::function throws, so without an action a click does nothing.
    if (action_) action_();
}

} // namespace Wexlo

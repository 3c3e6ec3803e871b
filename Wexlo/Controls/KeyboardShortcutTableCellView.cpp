/*
 * Keeps a copy of one shortcut entry in step with a recorder widget. An entry goes in through
 * setShortcut(), which pushes its combination into the recorder; a change in the recorder comes
 * back through recorded(), which merges it into a copy of the entry and posts the report to the
 * main queue. The connection between the two follows the cell's parent, and isUpdatingUI_ keeps
 * the cell's own pushes from coming back as user input.
 */
#include "Wexlo/Controls/KeyboardShortcutTableCellView.hpp"

#include "Wexlo/Controls/ShortcutViewWrapper.hpp"

#include "platform/dispatch/MainQueue.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>

namespace Wexlo {

KeyboardShortcutTableCellView::KeyboardShortcutTableCellView(QWidget* parent) : QWidget(parent) {
    auto* container = new QWidget(this);
    container->setObjectName(QStringLiteral("shortcutContainerView"));
    setShortcutContainerView(container);
    // An event() override cannot run during the base constructor, so a parent passed in here is
    // picked up by this direct call.
    subscribe();
}

void KeyboardShortcutTableCellView::setShortcut(std::optional<WexCore::KeyboardShortcut> shortcut) {
    shortcut_ = std::move(shortcut);
    if (!shortcut_) return;
    // recorded() drops whatever the recorder signals while this flag is set, so showing an entry
    // is not reported as an edit.
    isUpdatingUI_ = true;
    shortcutView()->setShortcut(shortcut_->shortcut);
    isUpdatingUI_ = false;
}

ShortcutViewWrapper* KeyboardShortcutTableCellView::shortcutView() {
    if (!shortcutView_) {
        shortcutView_ = new ShortcutViewWrapper();
        shortcutView_->setObjectName(QStringLiteral("shortcutView"));
    }
    return shortcutView_;
}

void KeyboardShortcutTableCellView::setShortcutContainerView(QWidget* container) {
    if (!container) return;
    // A widget holds one layout at a time, so the old one must go before the new one is installed.
    // Deleting a layout leaves its widgets alive.
    delete layout();
    shortcutContainerView_ = container;
    container->setParent(this);
    container->setSizePolicy(QSizePolicy::Preferred, container->sizePolicy().verticalPolicy());
    // Leading, trailing and vertical centre on the cell.
    auto* cellLayout = new QHBoxLayout(this);
    cellLayout->setContentsMargins(0, 0, 0, 0);
    cellLayout->addWidget(container, 1, Qt::AlignVCenter);
    if (!shortcutView()->parentWidget()) {
        auto* inner = new QVBoxLayout(container);
        inner->setContentsMargins(0, 4, 0, 4);
        inner->addWidget(shortcutView());
    }
}

bool KeyboardShortcutTableCellView::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange) subscribe();
    return handled;
}

void KeyboardShortcutTableCellView::subscribe() {
    if (!parentWidget()) {
        disconnect(subscription_);
        subscription_ = {};
        return;
    }
    // Moving straight from one parent to another keeps the existing connection; connecting again
    // would report each combination twice.
    if (subscription_) return;
    subscription_ = connect(shortcutView(), &ShortcutViewWrapper::shortcutChanged, this, &KeyboardShortcutTableCellView::recorded);
}

void KeyboardShortcutTableCellView::recorded() {
    // Checked now, while the cell's own push is still marked; reported later.
    if (isUpdatingUI_ || !shortcut_) return;
    auto updated = *shortcut_;
    updated.shortcut = shortcutView()->shortcut();
    // The cell may be deleted or taken out of its table before the queue runs, so both are checked
    // again then. The entry travels by value and does not depend on the cell.
    platform::dispatch::postToMain([cell = QPointer<KeyboardShortcutTableCellView>(this), updated = std::move(updated)] {
        if (cell && cell->parentWidget()) cell->shortcutUpdated(updated);
    });
}

} // namespace Wexlo

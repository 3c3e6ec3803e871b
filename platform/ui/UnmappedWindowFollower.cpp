/*
 * Turns changes in a window's exposure into hiding and showing one widget inside it. The object
 * filters the events of both: the widget's own Show, Hide and ParentChange events re-aim it at the
 * current top-level window, and that window's Expose events lead to a hide or show. The flag
 * changing_ tells the events this class causes itself from anyone else's.
 */
#include "platform/ui/UnmappedWindowFollower.hpp"

#include <QEvent>
#include <QWidget>
#include <QWindow>

namespace platform::ui {

UnmappedWindowFollower::UnmappedWindowFollower(QWidget& widget) : QObject(&widget), widget_(widget) {
    widget_.installEventFilter(this);
    follow(widget_.window()->windowHandle());
}

bool UnmappedWindowFollower::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &widget_) {
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
            // Someone else's show or hide: the widget's state is theirs again.
            if (!changing_ && hidden_) {
                hidden_ = false;
                auto policy = widget_.sizePolicy();
                policy.setRetainSizeWhenHidden(retainedSize_);
                widget_.setSizePolicy(policy);
            }
            // The top-level's window exists once it has been shown.
            follow(widget_.window()->windowHandle());
            break;
        case QEvent::ParentChange:
            follow(widget_.window()->windowHandle());
            break;
        default:
            break;
        }
    } else if (watched == window_ && event->type() == QEvent::Expose) {
        // Qt has set the window's exposure before it delivers the event.
        exposureChanged();
    }
    return QObject::eventFilter(watched, event);
}

void UnmappedWindowFollower::follow(QWindow* window) {
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_) window_->installEventFilter(this);
}

void UnmappedWindowFollower::exposureChanged() {
    const bool exposed = window_->isExposed();
    // A widget that is already invisible leaves hidden_ false, so the next exposure does not show
    // what others hid.
    if (!exposed && !hidden_ && widget_.isVisible() && !(window_->windowStates() & Qt::WindowMinimized)) {
        setHidden(true);
    } else if (exposed && hidden_) {
        setHidden(false);
    }
}

void UnmappedWindowFollower::setHidden(bool hidden) {
    // show() delivers its Show event while hidden_ is still true; without this flag eventFilter()
    // would take it for someone else's.
    changing_ = true;
    auto policy = widget_.sizePolicy();
    if (hidden) {
        // Read before hide(), because hiding a widget takes its focus away.
        hadFocus_ = widget_.hasFocus();
        retainedSize_ = policy.retainSizeWhenHidden();
        policy.setRetainSizeWhenHidden(true);
        widget_.setSizePolicy(policy);
        widget_.hide();
    } else {
        widget_.show();
        policy.setRetainSizeWhenHidden(retainedSize_);
        widget_.setSizePolicy(policy);
        if (hadFocus_) widget_.setFocus();
    }
    hidden_ = hidden;
    changing_ = false;
}

} // namespace platform::ui

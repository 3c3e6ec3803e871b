#include "Wexlo/Settings/PaneWindowSlot.hpp"

#include <QEvent>

namespace Wexlo {

PaneWindowSlot::~PaneWindowSlot() {
    if (window_) {
        window_->removeEventFilter(this);
        delete window_.data();
    }
}

void PaneWindowSlot::hold(QWidget* window, std::function<void()> closed) {
    if (!window || window_) return;
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->installEventFilter(this);
    window_ = window;
    closed_ = std::move(closed);
}

void PaneWindowSlot::bringForward() const {
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->activateWindow();
}

bool PaneWindowSlot::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close && window_ && watched == window_.data()) {
        window_->removeEventFilter(this);
        window_->deleteLater();
        window_ = nullptr;
        if (auto closed = std::exchange(closed_, nullptr)) closed();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace Wexlo

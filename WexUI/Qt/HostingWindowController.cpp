#include "WexUI/Qt/HostingWindowController.hpp"

#include <QEvent>
#include <QWindow>

namespace WexUI {

HostingWindowController::HostingWindowController(std::unique_ptr<QObject> rootView, const WindowFactory& windowFactory)
    : rootView_(std::move(rootView)) {
    window_ = &windowFactory(*rootView_);
    window_->installEventFilter(this);
}

HostingWindowController::~HostingWindowController() {
    if (window_) window_->removeEventFilter(this);
}

void HostingWindowController::showWindow(const std::any&) {
    window_->show();
    window_->raise();
    window_->requestActivate();
}

void HostingWindowController::close() { window_->close(); }

bool HostingWindowController::eventFilter(QObject* watched, QEvent* event) {
    // Every way of closing a top-level window ends in its close event: the
    // title bar's button and the window manager send one, so does close().
    if (watched == window_ && event->type() == QEvent::Close && window_->isVisible() && willClose) {
        auto callback = willClose;
        callback(*this);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace WexUI

#include "Wexlo/About/AboutWindowController.hpp"

#include "Wexlo/About/AboutWindow.hpp"
#include "Wexlo/About/AboutWindowContentController.hpp"
#include "Wexlo/About/AboutWindowHostingView.hpp"
#include "Wexlo/About/AboutWindowRevealSequence.hpp"

#include <QGuiApplication>

namespace Wexlo {

namespace {

// The root view: the 460-point chrome over a padding as tall as the icon.
QSize rootViewSize(bool liquidGlass) { return liquidGlass ? QSize(460, 440 + 280) : QSize(460, 364 + 128); }

} // namespace

void AboutWindowController::LaterDeleter::operator()(AboutWindow* window) const {
    // Inside its own close event the window cannot be deleted yet.
    if (window->isClosing()) {
        window->deleteLater();
    } else {
        delete window;
    }
}

QRect AboutWindowController::windowRect(const AboutWindowEnvironment& environment) {
    // Wayland places client windows itself: a window only as large as the
    // views, centred by the compositor.
    if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
        return QRect(QPoint(0, 0), rootViewSize(environment.supportsLiquidGlass));
    }
    const auto screen = environment.primaryScreenGeometry ? environment.primaryScreenGeometry() : std::nullopt;
    return screen.value_or(QRect());
}

AboutWindowController::AboutWindowController(const AboutWindowEnvironment& environment)
    : window_(new AboutWindow(windowRect(environment))) {
    hostingView_ = new AboutWindowHostingView(window_->contentItem());
    hostingView_->setParent(window_->contentItem());
    hostingView_->setSize(window_->size());
    QObject::connect(window_.get(), &QWindow::widthChanged, hostingView_, [host = hostingView_](int width) { host->setWidth(width); });
    QObject::connect(window_.get(), &QWindow::heightChanged, hostingView_, [host = hostingView_](int height) { host->setHeight(height); });

    contentController_ = new AboutWindowContentController(environment, window_.get());
    contentController_->loadView(hostingView_);

    closing_ = QObject::connect(window_.get(), &AboutWindow::willClose, window_.get(), [this] {
        // The callback may end this controller: call a copy, touch nothing after.
        if (auto callback = willClose) callback(*this);
    });
}

AboutWindowController::~AboutWindowController() { QObject::disconnect(closing_); }

void AboutWindowController::showWindow(QObject*) {
    window_->show();
    window_->requestActivate();
    if (auto* reveal = contentController_->reveal()) reveal->start();
    window_->enableCaptureOnlyEventRegion(contentController_->cardRect().toAlignedRect());
}

void AboutWindowController::close() { window_->close(); }

} // namespace Wexlo

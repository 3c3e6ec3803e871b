#include "feedback-ui/AppearanceChanges.hpp"

#include <QCoreApplication>
#include <QEvent>

namespace TellkitUI {

AppearanceChanges::AppearanceChanges(QObject* parent) : QObject(parent) {
    if (auto* application = QCoreApplication::instance()) application->installEventFilter(this);
}

AppearanceChanges::~AppearanceChanges() {
    if (auto* application = QCoreApplication::instance()) application->removeEventFilter(this);
}

bool AppearanceChanges::eventFilter(QObject* watched, QEvent* event) {
    // Qt tells the application object of a new palette, then passes it on to
    // every window and item: only the first counts. A theme change goes to
    // the windows (and may go to the application object).
    const bool application = watched == QCoreApplication::instance();
    const bool relevant = (event->type() == QEvent::ApplicationPaletteChange && application) ||
                          (event->type() == QEvent::ThemeChange && (application || watched->isWindowType()));
    if (relevant && !pending_) {
        pending_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pending_ = false;
                emit changed();
            },
            Qt::QueuedConnection);
    }
    return QObject::eventFilter(watched, event);
}

} // namespace TellkitUI

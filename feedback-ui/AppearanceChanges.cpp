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
    const auto type = event->type();
    if ((type == QEvent::ThemeChange || type == QEvent::ApplicationPaletteChange) && !pending_) {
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

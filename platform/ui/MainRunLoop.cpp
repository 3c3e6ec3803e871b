#include "platform/ui/MainRunLoop.hpp"

#include <QCoreApplication>
#include <QMetaObject>

namespace platform::ui {

void onNextMainRunLoop(std::function<void()> action) {
    QCoreApplication* application = QCoreApplication::instance();
    if (!application || !action) return;
    QMetaObject::invokeMethod(application, std::move(action), Qt::QueuedConnection);
}

} // namespace platform::ui

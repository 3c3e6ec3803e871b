#include "WexUI/Qt/WidgetViews.hpp"

#include "platform/ui/QmlModule.hpp"

#include <QtGlobal>

#include <mutex>

// A static library's resources are linked only when something refers to
// them; outside the namespace, as Q_INIT_RESOURCE needs.
static void initWexUIWidgetResources() { Q_INIT_RESOURCE(wexui_widgets); }

namespace WexUI {

void addWidgetViews(QQmlEngine& engine) {
    static std::once_flag once;
    std::call_once(once, initWexUIWidgetResources);
    platform::ui::addUiModule(engine);
}

} // namespace WexUI

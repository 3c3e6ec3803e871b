#include "WexUI/Qt/SimpleCloseButtonOverlay.hpp"

#include "platform/ui/QmlModule.hpp"

#include <QtGlobal>

// A static library's resources are linked only when something refers to
// them; outside the namespace, as Q_INIT_RESOURCE needs.
static void initWexUIViewResources() { Q_INIT_RESOURCE(wexui_views); }

namespace WexUI {

void addSimpleCloseButtonOverlay(QQmlEngine& engine) {
    initWexUIViewResources();
    platform::ui::addUiModule(engine);
}

} // namespace WexUI

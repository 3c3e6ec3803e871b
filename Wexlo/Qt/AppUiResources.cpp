#include "Wexlo/Qt/AppUiResources.hpp"

#include <QtGlobal>

#include <mutex>

// A static library's resource source is linked only when something refers to
// it. Outside the namespace, as Q_INIT_RESOURCE needs.
static void initWexloAppUiResources() { Q_INIT_RESOURCE(wexlo_app_ui_qml); }

namespace Wexlo {

void initAppUiResources() {
    static std::once_flag once;
    std::call_once(once, initWexloAppUiResources);
}

} // namespace Wexlo

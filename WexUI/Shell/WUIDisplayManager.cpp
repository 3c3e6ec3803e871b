#include "WexUI/Shell/WUIDisplayManager.hpp"

#include "WexUI/WexUILog.hpp"

namespace WexUI {

WexBase::SharedInstance<WUIDisplayManager>& WUIDisplayManager::sharedInstance() {
    static WexBase::SharedInstance<WUIDisplayManager> instance;
    return instance;
}

void WUIDisplayManager::activate() {
    if (active_.exchange(true)) return;
    WexUILog::onboarding().log("Display manager active");
}

} // namespace WexUI

#include "WexCore/Discovery/ClassicDeviceClient.hpp"

namespace WexCore {

WexBase::SharedInstance<ClassicDeviceClient>& ClassicDeviceClient::sharedInstance() {
    static auto* const instance = new WexBase::SharedInstance<ClassicDeviceClient>(
        [] { return std::make_shared<DisconnectedClassicDeviceClient>(); });
    return *instance;
}

} // namespace WexCore

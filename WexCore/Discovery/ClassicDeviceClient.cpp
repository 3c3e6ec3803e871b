#include "WexCore/Discovery/ClassicDeviceClient.hpp"

#include <atomic>

namespace WexCore {

WexBase::SharedInstance<ClassicDeviceClient>& ClassicDeviceClient::sharedInstance() {
    static auto* const instance = new WexBase::SharedInstance<ClassicDeviceClient>(
        [] { return std::make_shared<DisconnectedClassicDeviceClient>(); });
    return *instance;
}

ClassicDeviceClient::ObserverToken DisconnectedClassicDeviceClient::addEventObserver(Event, Handler) {
    static std::atomic<ObserverToken> next{1};
    return next++;
}

} // namespace WexCore

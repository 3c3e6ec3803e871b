#include "platform/xpc/Transport.hpp"

namespace platform::xpc {

void Transport::setNameOwnerHandler(NameOwnerHandler handler) {
    WexBase::UnfairLockGuard lock(handlersMutex_);
    nameOwnerHandler_ = std::move(handler);
}

void Transport::setClosedHandler(std::function<void()> handler) {
    WexBase::UnfairLockGuard lock(handlersMutex_);
    closedHandler_ = std::move(handler);
}

Transport::NameOwnerHandler Transport::nameOwnerHandler() const {
    WexBase::UnfairLockGuard lock(handlersMutex_);
    return nameOwnerHandler_;
}

std::function<void()> Transport::closedHandler() const {
    WexBase::UnfairLockGuard lock(handlersMutex_);
    return closedHandler_;
}

} // namespace platform::xpc

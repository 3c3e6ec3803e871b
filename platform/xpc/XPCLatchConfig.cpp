#include "platform/xpc/XPCLatchConfig.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

namespace platform::xpc {

namespace {

struct CurrentLatchConfig {
    WexBase::UnfairLock lock;
    XPCLatchConfig config WEX_GUARDED_BY(lock){WexBase::BuildIdentity::identifier("XPC")};
};

CurrentLatchConfig& currentLatchConfig() {
    static CurrentLatchConfig current;
    return current;
}

} // namespace

void XPCLatchConfig::makeCurrent() const {
    auto& current = currentLatchConfig();
    WexBase::UnfairLockGuard guard(current.lock);
    current.config = *this;
}

XPCLatchConfig XPCLatchConfig::current() {
    auto& current = currentLatchConfig();
    WexBase::UnfairLockGuard guard(current.lock);
    return current.config;
}

} // namespace platform::xpc

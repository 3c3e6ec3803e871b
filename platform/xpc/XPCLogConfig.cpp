#include "platform/xpc/XPCLogConfig.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"

namespace platform::xpc {

namespace {

struct CurrentLatchConfig {
    WexBase::UnfairLock lock;
    XPCLogConfig config WEX_GUARDED_BY(lock){WexBase::BuildIdentity::identifier("XPC")};
};

CurrentLatchConfig& currentLatchConfig() {
    static CurrentLatchConfig current;
    return current;
}

} // namespace

void XPCLogConfig::makeCurrent() const {
    auto& current = currentLatchConfig();
    WexBase::UnfairLockGuard guard(current.lock);
    current.config = *this;
}

XPCLogConfig XPCLogConfig::current() {
    auto& current = currentLatchConfig();
    WexBase::UnfairLockGuard guard(current.lock);
    return current.config;
}

} // namespace platform::xpc

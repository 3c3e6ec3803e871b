#include "platform/xpc/XPCLatchConfig.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <mutex>

namespace platform::xpc {

namespace {

std::mutex& configMutex() {
    static std::mutex mutex;
    return mutex;
}

XPCLatchConfig& currentConfig() {
    static XPCLatchConfig config{WexBase::BuildIdentity::identifier("XPC")};
    return config;
}

} // namespace

void XPCLatchConfig::makeCurrent() const {
    std::lock_guard lock(configMutex());
    currentConfig() = *this;
}

XPCLatchConfig XPCLatchConfig::current() {
    std::lock_guard lock(configMutex());
    return currentConfig();
}

} // namespace platform::xpc

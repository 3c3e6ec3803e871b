/*
 * Keeps a process-wide table from service name to executable, and builds or decodes the identity
 * of one spawned instance. declare and executable share the table under its lock. instanceName
 * only joins strings and assignment only reads the environment, so neither depends on an earlier
 * declare.
 */
#include "platform/xpc/XPCServiceInstances.hpp"

#include "WexBase/UnfairLock.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace platform::xpc {

namespace {

struct Declarations {
    WexBase::UnfairLock lock;
    std::map<std::string, std::filesystem::path> executables WEX_GUARDED_BY(lock);
};

Declarations& declarations() {
    // Allocated once and never deleted, so the table and its lock outlive static objects destroyed
    // at exit.
    static auto* shared = new Declarations;
    return *shared;
}

std::string hexDigits(const WexBase::UUID& uuid) {
    std::string text = uuid.uuidString();
    text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
    return text;
}

} // namespace

void XPCServiceInstances::declare(const std::string& serviceName, std::filesystem::path executable) {
    auto& shared = declarations();
    WexBase::UnfairLockGuard guard(shared.lock);
    // Declaring a name again replaces its earlier path.
    shared.executables[serviceName] = std::move(executable);
}

std::optional<std::filesystem::path> XPCServiceInstances::executable(const std::string& serviceName) {
    auto& shared = declarations();
    WexBase::UnfairLockGuard guard(shared.lock);
    const auto found = shared.executables.find(serviceName);
    if (found == shared.executables.end()) return std::nullopt;
    return found->second;
}

std::string XPCServiceInstances::instanceName(const std::string& serviceName, const WexBase::UUID& instance) {
    return serviceName + ".Instance" + hexDigits(instance);
}

std::optional<XPCServiceInstances::Assignment> XPCServiceInstances::assignment() {
    const char* instance = std::getenv(kInstanceVariable);
    const char* client = std::getenv(kClientVariable);
    // Unique bus names begin with a colon, so a well-known name here counts as no assignment.
    if (!instance || !client || client[0] != ':') return std::nullopt;
    const auto uuid = WexBase::UUID::fromString(instance);
    if (!uuid) return std::nullopt;
    return Assignment{*uuid, client};
}

} // namespace platform::xpc

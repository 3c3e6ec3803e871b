/*
 * Decides whether a service type is well formed, as a yes or no or by throwing, so that a registry
 * can refuse a bad one before it changes anything.
 */
#include "platform/mdns/ServiceRegistry.hpp"

namespace platform::mdns {

bool isValidServiceType(std::string_view type) {
    const auto dot = type.find('.');
    if (dot == std::string_view::npos) return false;
    const auto name = type.substr(0, dot);
    // Keeps everything from the first dot on, so "_a._tcp.local" fails the exact comparison below.
    const auto protocol = type.substr(dot);
    if (protocol != "._tcp" && protocol != "._udp") return false;
    // The minimum of 2 guarantees a label of at least one character, which front() and back()
    // below require.
    if (name.size() < 2 || name.size() > 16 || name.front() != '_') return false;
    const auto label = name.substr(1);
    if (label.front() == '-' || label.back() == '-') return false;
    for (const char c : label)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')) return false;
    return true;
}

void requireValidServiceType(std::string_view type) {
    if (!isValidServiceType(type))
        throw ServiceRegistryError(ServiceRegistryError::Kind::invalidServiceType,
                                   "The service type \"" + std::string(type) + "\" is not a valid DNS-SD type.");
}

} // namespace platform::mdns

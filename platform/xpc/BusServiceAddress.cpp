/*
 * Gives a service address its object path and a readable description, and checks the form of
 * well-known bus names.
 */
#include "platform/xpc/BusServiceAddress.hpp"

#include <algorithm>

namespace platform::xpc {

std::string BusServiceAddress::objectPath() const {
    return endpoint_ ? endpoint_->objectPath : std::string(kServiceObjectPath);
}

std::string BusServiceAddress::description() const {
    switch (kind_) {
    case Kind::machService: return "mach service " + name_;
    case Kind::xpcService: return "XPC service " + name_;
    case Kind::endpoint: return "endpoint " + endpoint_->description();
    }
    return name_;
}

bool isValidBusName(const std::string& name) {
    // A leading colon marks a unique connection name, which the bus assigns itself.
    if (name.empty() || name.size() > 255 || name.front() == ':') return false;
    std::size_t elements = 0;
    std::size_t start = 0;
    // The bound includes name.size() so that a trailing dot is caught: for "org." the second round
    // has start and end both 4, an empty element.
    while (start <= name.size()) {
        const auto end = std::min(name.find('.', start), name.size());
        if (end == start) return false;
        if (name[start] >= '0' && name[start] <= '9') return false;
        for (auto i = start; i < end; ++i) {
            const char c = name[i];
            const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                 c == '_' || c == '-';
            if (!allowed) return false;
        }
        ++elements;
        start = end + 1;
    }
    // A single element such as "org" is refused here.
    return elements >= 2;
}

} // namespace platform::xpc

#include "platform/network/InterfaceAddresses.hpp"

#include <cstring>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::network {

namespace {

std::size_t addressSize(const sockaddr& address) {
    switch (address.sa_family) {
    case AF_INET6: return sizeof(sockaddr_in6);
    case AF_INET: return sizeof(sockaddr_in);
    default: return sizeof(sockaddr);
    }
}

} // namespace

std::optional<std::vector<InterfaceAddress>> interfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> entries;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        InterfaceAddress address{.name = entry->ifa_name ? entry->ifa_name : "", .flags = entry->ifa_flags};
        if (entry->ifa_addr != nullptr) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(entry->ifa_addr);
            address.address = WexBase::Data(bytes, bytes + addressSize(*entry->ifa_addr));
        }
        entries.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return entries;
}

DatagramConnect connectDatagram(const WexBase::Data& address) {
    sockaddr_in6 target{};
    if (address.size() < sizeof(target)) return DatagramConnect::refused;
    std::memcpy(&target, address.data(), sizeof(target));
    const int socket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return DatagramConnect::noSocket;
    const int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    ::close(socket);
    return result >= 0 ? DatagramConnect::connected : DatagramConnect::refused;
}

} // namespace platform::network

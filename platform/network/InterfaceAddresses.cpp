/*
 * Copies the kernel's interface list into owned byte buffers and reads addresses back out of such
 * buffers. interfaceAddresses() sizes each copy by its family, and the readers check family and
 * length before they interpret anything. connectDatagram() stands apart and tries an IPv6 address
 * on a throwaway socket.
 */
#include "platform/network/InterfaceAddresses.hpp"

#include <algorithm>
#include <cstring>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::network {

namespace {

// The generic sockaddr is shorter than the IPv6 and packet forms, so copying sizeof(sockaddr) for
// those would cut the address off.
std::size_t addressSize(const sockaddr& address) {
    switch (address.sa_family) {
    case AF_INET6: return sizeof(sockaddr_in6);
    case AF_INET: return sizeof(sockaddr_in);
    case AF_PACKET: return sizeof(sockaddr_ll);
    default: return sizeof(sockaddr);
    }
}

WexBase::Data bytesOf(const sockaddr& address) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return WexBase::Data(bytes, bytes + addressSize(address));
}

sa_family_t familyOf(const WexBase::Data& socketAddress) {
    sa_family_t family = AF_UNSPEC;
    // Fewer bytes than a family field leave AF_UNSPEC, which both readers reject. Copying avoids
    // relying on the buffer's alignment.
    if (socketAddress.size() >= sizeof(family)) std::memcpy(&family, socketAddress.data(), sizeof(family));
    return family;
}

} // namespace

std::optional<std::vector<InterfaceAddress>> interfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> entries;
    // The list has one entry per address, so an interface with a link-layer, an IPv4 and an IPv6
    // address appears three times under one name and index.
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        InterfaceAddress address{.name = entry->ifa_name ? entry->ifa_name : "", .flags = entry->ifa_flags};
        if (entry->ifa_addr != nullptr) address.address = bytesOf(*entry->ifa_addr);
        if (entry->ifa_netmask != nullptr) address.netmask = bytesOf(*entry->ifa_netmask);
        if (!address.name.empty()) address.index = ::if_nametoindex(address.name.c_str());
        entries.push_back(std::move(address));
    }
    ::freeifaddrs(list);
    return entries;
}

std::optional<std::uint32_t> ipv4Address(const WexBase::Data& socketAddress) {
    if (familyOf(socketAddress) != AF_INET || socketAddress.size() < sizeof(sockaddr_in)) return std::nullopt;
    sockaddr_in address{};
    std::memcpy(&address, socketAddress.data(), sizeof(address));
    return address.sin_addr.s_addr;
}

std::optional<WexBase::Data> linkLayerAddress(const WexBase::Data& socketAddress) {
    if (familyOf(socketAddress) != AF_PACKET || socketAddress.size() < sizeof(sockaddr_ll)) return std::nullopt;
    sockaddr_ll link{};
    std::memcpy(&link, socketAddress.data(), sizeof(link));
    // The stated length is capped at the eight bytes sll_addr holds: 6 for Ethernet gives 6 bytes,
    // while 20 gives 8.
    const auto length = std::min<std::size_t>(link.sll_halen, sizeof link.sll_addr);
    return WexBase::Data(link.sll_addr, link.sll_addr + length);
}

DatagramConnect connectDatagram(const WexBase::Data& address) {
    sockaddr_in6 target{};
    if (address.size() < sizeof(target)) return DatagramConnect::refused;
    std::memcpy(&target, address.data(), sizeof(target));
    const int socket = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return DatagramConnect::noSocket;
    // Connecting a datagram socket fixes its peer and needs a route; success does not mean that
    // the peer answers.
    const int result = ::connect(socket, reinterpret_cast<const sockaddr*>(&target), sizeof(target));
    ::close(socket);
    return result >= 0 ? DatagramConnect::connected : DatagramConnect::refused;
}

} // namespace platform::network

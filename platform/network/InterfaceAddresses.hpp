#pragma once

// The addresses of this computer's network interfaces (getifaddrs) as raw
// socket-address bytes with readers for the IPv4 and link-layer forms, and a
// datagram socket connected once to an IPv6 address: what the local-network
// probe and the wake-on-LAN sender need of the system.
//
// GUARANTEES
// - Entries come in the kernel's order. An entry's address holds exactly the
//   bytes of its family's socket address (sockaddr_in6 for AF_INET6,
//   sockaddr_in for AF_INET, sockaddr_ll for AF_PACKET, the generic
//   sockaddr for the rest); an entry without an address has none. The
//   netmask, where there is one, is held the same way.
// - connectDatagram() opens an AF_INET6 datagram socket, connects it and
//   closes it; it sends nothing.
//
//   if (auto entries = interfaceAddresses()) for (const auto& entry : *entries) ...

#include "WexBase/Data.hpp"

#include <net/if.h> // the IFF_* flags an entry carries

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform::network {

struct InterfaceAddress {
    std::string name{};
    // The interface's IFF_* flags.
    unsigned flags = 0;
    std::optional<WexBase::Data> address{};
    // The netmask's socket address, as the address.
    std::optional<WexBase::Data> netmask{};
    // The interface's index (if_nametoindex); 0 when it has none.
    std::uint32_t index = 0;
};

// The IPv4 address in a socket address's bytes (network byte order); none
// for another family or too few bytes.
std::optional<std::uint32_t> ipv4Address(const WexBase::Data& socketAddress);
// The link-layer (hardware) address in a packet-family (AF_PACKET) socket
// address's bytes; none for another family or too few bytes.
std::optional<WexBase::Data> linkLayerAddress(const WexBase::Data& socketAddress);

// None when getifaddrs fails.
std::optional<std::vector<InterfaceAddress>> interfaceAddresses();

enum class DatagramConnect { noSocket, refused, connected };

// `address` is a sockaddr_in6 as bytes (a shorter one is refused unsent).
DatagramConnect connectDatagram(const WexBase::Data& address);

} // namespace platform::network

#pragma once

// The addresses of this computer's network interfaces (getifaddrs) as raw
// socket-address bytes, and a datagram socket connected once to an IPv6
// address: what the local-network probe needs of the system.
//
// GUARANTEES
// - Entries come in the kernel's order. An entry's address holds exactly the
//   bytes of its family's socket address (sockaddr_in6 for AF_INET6,
//   sockaddr_in for AF_INET, the generic sockaddr for the rest); an entry
//   without an address has none.
// - connectDatagram() opens an AF_INET6 datagram socket, connects it and
//   closes it; it sends nothing.
//
//   if (auto entries = interfaceAddresses()) for (const auto& entry : *entries) ...

#include "WexBase/Data.hpp"

#include <optional>
#include <string>
#include <vector>

namespace platform::network {

struct InterfaceAddress {
    std::string name{};
    // The interface's IFF_* flags.
    unsigned flags = 0;
    std::optional<WexBase::Data> address{};
};

// None when getifaddrs fails.
std::optional<std::vector<InterfaceAddress>> interfaceAddresses();

enum class DatagramConnect { noSocket, refused, connected };

// `address` is a sockaddr_in6 as bytes (a shorter one is refused unsent).
DatagramConnect connectDatagram(const WexBase::Data& address);

} // namespace platform::network

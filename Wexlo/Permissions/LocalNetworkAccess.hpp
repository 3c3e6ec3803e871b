#pragma once

// The local-network probe: one UDP connect to made-up link-local IPv6
// addresses, which is what makes a desktop that guards the local network
// per application ask the user. Nothing is sent and nothing is reported.
//
// Candidates, from the interface list in its order: each entry with
// IFF_BROADCAST, an address of family AF_INET6 (10 on Linux) at least as long
// as a sockaddr_in6 (28 bytes; Linux's has no length field) in fe80::/10
// gives two, its 64-bit prefix followed by the identifier A, then by B,
// port 9 (discard) in network order, its flow information and scope
// identifier kept. The probe connects to each in turn and stops at the first
// connect that succeeds; a socket that cannot be opened moves on.
//
// requestAccess() blocks: callers run it off the main queue.

#include "platform/network/InterfaceAddresses.hpp"

#include "WexBase/Data.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace Wexlo {

class LocalNetworkAccess {
public:
    using Identifier = std::array<std::uint8_t, 8>;

    static constexpr std::uint16_t kAddressFamilyIPv6 = 10;
    static constexpr std::size_t kSocketAddressIPv6Size = 28;
    static constexpr unsigned kInterfaceBroadcast = 0x2;
    static constexpr std::uint16_t kDiscardPort = 9;

    // What the probe asks of the system; the real calls unless replaced.
    struct System {
        std::function<std::optional<std::vector<platform::network::InterfaceAddress>>()> interfaces =
            platform::network::interfaceAddresses;
        std::function<platform::network::DatagramConnect(const WexBase::Data&)> connect =
            platform::network::connectDatagram;
        // 8 bytes, each drawn on its own from the secure random source.
        std::function<Identifier()> randomIdentifier = secureRandomIdentifier;
    };

    // The candidates' socket addresses (sockaddr_in6 bytes), in order.
    static std::vector<WexBase::Data> candidates(const std::vector<platform::network::InterfaceAddress>& interfaces,
                                                 const Identifier& a, const Identifier& b);

    // Runs the probe; answers how many connects it tried.
    static std::size_t requestAccess(const System& system);
    static std::size_t requestAccess() { return requestAccess(System{}); }

    static Identifier secureRandomIdentifier();
};

} // namespace Wexlo

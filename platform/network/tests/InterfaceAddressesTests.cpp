#include "platform/network/InterfaceAddresses.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>

namespace platform::network {
namespace {

// Every address holds exactly its family's socket address; the loopback
// interface is there on every machine.
TEST(InterfaceAddresses, ListsTheInterfacesWithTheirAddressBytes) {
    const auto entries = interfaceAddresses();
    ASSERT_TRUE(entries.has_value());
    bool loopback = false;
    for (const auto& entry : *entries) {
        if (!entry.address) continue;
        sa_family_t family = 0;
        ASSERT_GE(entry.address->size(), sizeof(family));
        std::memcpy(&family, entry.address->data(), sizeof(family));
        if (family == AF_INET6) EXPECT_EQ(entry.address->size(), sizeof(sockaddr_in6)) << entry.name;
        if (family == AF_INET) EXPECT_EQ(entry.address->size(), sizeof(sockaddr_in)) << entry.name;
        loopback = loopback || (entry.flags & IFF_LOOPBACK) != 0;
    }
    EXPECT_TRUE(loopback);
}

// A connect sends nothing and needs no listener; a short address is refused.
TEST(InterfaceAddresses, ConnectsADatagramSocketOnce) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(9);
    address.sin6_addr = in6addr_loopback;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    const WexBase::Data data(bytes, bytes + sizeof(address));
    const auto outcome = connectDatagram(data);
    // A machine without IPv6 has no socket to open.
    EXPECT_TRUE(outcome == DatagramConnect::connected || outcome == DatagramConnect::noSocket);
    EXPECT_EQ(connectDatagram(WexBase::Data(data.begin(), data.begin() + 20)), DatagramConnect::refused);
}

} // namespace
} // namespace platform::network

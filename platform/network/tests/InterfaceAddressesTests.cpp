#include "platform/network/BroadcastSocket.hpp"
#include "platform/network/InterfaceAddresses.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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

// The loopback interface reads back as 127.0.0.1/8 with its index; readers
// of the other forms answer none.
TEST(InterfaceAddresses, ReadsIPv4AndLinkLayerAddressesAndTheIndex) {
    const auto entries = interfaceAddresses();
    ASSERT_TRUE(entries.has_value());
    bool loopbackIPv4 = false;
    for (const auto& entry : *entries) {
        if (!entry.address) continue;
        if (const auto address = ipv4Address(*entry.address); address && entry.name == "lo") {
            loopbackIPv4 = true;
            EXPECT_EQ(dottedDecimal(*address), "127.0.0.1");
            ASSERT_TRUE(entry.netmask);
            ASSERT_TRUE(ipv4Address(*entry.netmask));
            EXPECT_EQ(dottedDecimal(*ipv4Address(*entry.netmask)), "255.0.0.0");
            EXPECT_EQ(entry.index, if_nametoindex("lo"));
            EXPECT_FALSE(linkLayerAddress(*entry.address));
        }
    }
    EXPECT_TRUE(loopbackIPv4);

    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_halen = 6;
    for (int i = 0; i < 6; ++i) link.sll_addr[i] = static_cast<unsigned char>(0xa0 + i);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&link);
    const WexBase::Data packet(bytes, bytes + sizeof link);
    EXPECT_EQ(linkLayerAddress(packet), (WexBase::Data{0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5}));
    EXPECT_FALSE(ipv4Address(packet));
    EXPECT_FALSE(linkLayerAddress(WexBase::Data(packet.begin(), packet.begin() + 8))); // cut short
    EXPECT_FALSE(ipv4Address(WexBase::Data{}));
}

// Datagrams reach a receiver on the loopback interface; a bad destination,
// an unknown interface and an oversized datagram are told by their errors.
TEST(BroadcastSocket, SendsOnAnInterfaceAndReportsErrors) {
    const int receiver = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(receiver, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(receiver, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(receiver, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::uint16_t port = ntohs(address.sin_port);

    BroadcastSocket socket;
    ASSERT_EQ(socket.error(), 0);
    int refusal = -1;
    ASSERT_EQ(socket.bindToInterface("lo", "127.0.0.1", &refusal), 0);
    EXPECT_TRUE(refusal == 0 || refusal == EPERM || refusal == EACCES); // the address is used without CAP_NET_RAW
    const WexBase::Data datagram{1, 2, 3};
    EXPECT_EQ(socket.sendTo(datagram, "127.0.0.1", port), 0);
    EXPECT_EQ(socket.sendTo(datagram, "not-an-address", port), EINVAL);
    EXPECT_EQ(socket.sendTo(WexBase::Data(70000, 0), "127.0.0.1", port), EMSGSIZE);

    std::uint8_t received[16];
    EXPECT_EQ(::recv(receiver, received, sizeof received, 0), 3);
    EXPECT_EQ(received[2], 3);
    ::close(receiver);

    BroadcastSocket other;
    EXPECT_NE(other.bindToInterface("no-such-interface0", "not-an-address", nullptr), 0);
}

} // namespace
} // namespace platform::network

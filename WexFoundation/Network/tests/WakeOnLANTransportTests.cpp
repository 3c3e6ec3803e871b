/*
 * Tests each stage of Wake-on-LAN sending on its own: address parsing, packet layout, interface
 * selection, the sending pass and the pause. Selection runs on made-up records, so it does not
 * depend on the machine. Sending is observed through receivers on the loopback interface, or
 * counted on a virtual interface in a private network namespace. Where timing matters, the pause
 * is replaced by a function that counts, stops or returns at once.
 */
#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Network/WakeOnLANTransport.hpp"
#include "testing/LoopbackUDPReceiver.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace WexFoundation;
using namespace WexFoundation::WakeOnLAN;

namespace {

// Gives the value in network byte order, the form in which InterfaceAddress holds its addresses.
std::uint32_t ip(const char* text) {
    in_addr address{};
    inet_pton(AF_INET, text, &address);
    return address.s_addr;
}

using LoopbackReceiver = WexTesting::LoopbackUDPReceiver;

} // namespace

TEST(WakeOnLAN, AddressValidation) {
    for (const char* text : {"AA:BB:CC:DD:EE:01", "aa-bb-cc-dd-ee-01", "aabbccddee01", "  aa:bb:cc:dd:ee:01 ",
                             "aa:bb:cc:dd:ee:01\n"}) {
        EXPECT_EQ(parseMACAddress(text), (MACAddress{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01})) << text;
    }
    // The plus sign takes the place of the first digit, so the first byte is 0x0a and the rest is
    // read as usual.
    EXPECT_EQ(parseMACAddress("+abbccddee01"), (MACAddress{0x0a, 0xbb, 0xcc, 0xdd, 0xee, 0x01}));
    // In order: all zero, broadcast, a group address, dots that are not separators, only ten
    // digits, nothing at all, and twelve characters of which two are not hexadecimal.
    for (const char* text : {"00:00:00:00:00:00", "ff:ff:ff:ff:ff:ff", "01:00:5e:00:00:01", "aa.bb.cc.dd.ee.01",
                             "aa:bb:cc:dd:ee", "", "zz:bb:cc:dd:ee:01"}) {
        EXPECT_FALSE(parseMACAddress(text)) << text;
    }
    try {
        makeMagicPacket(" nope ");
        FAIL() << "no error";
    } catch (const WakeOnLANError& error) {
        // The spaces around the text must survive in the error, since equality compares the text
        // too.
        EXPECT_EQ(error, WakeOnLANError::invalidMACAddress(" nope "));
    }
}

TEST(WakeOnLAN, MagicPacketIsSixFFBytesThenTheAddressSixteenTimes) {
    const Data packet = makeMagicPacket("aa:bb:cc:dd:ee:01");
    ASSERT_EQ(packet.size(), 102u);
    EXPECT_EQ(Data(packet.begin(), packet.begin() + 6), Data(6, 0xff));
    // Copy i fills bytes 6 + 6 * i up to 12 + 6 * i, so the last one, i = 15, ends at byte 102.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(Data(packet.begin() + 6 + 6 * i, packet.begin() + 12 + 6 * i),
                  (Data{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0x01}));
    }
}

TEST(WakeOnLAN, InterfacesAreFilteredCollapsedAndSorted) {
    const unsigned usable = IFF_UP | IFF_BROADCAST;
    const std::vector<InterfaceAddress> records = {
        {"wlan0", 3, usable, ip("192.168.1.20"), ip("255.255.255.0")},
        {"eth0", 2, usable, ip("10.0.0.7"), ip("255.0.0.0")},
        {"eth0", 2, usable, ip("10.0.0.8"), ip("255.0.0.0")},        // same broadcast: collapses
        {"eth0", 2, usable, ip("172.16.0.1"), ip("255.255.0.0")},    // second network on eth0
        {"lo", 1, usable | IFF_LOOPBACK, ip("127.0.0.1"), ip("255.0.0.0")},
        {"tun0", 4, IFF_UP | IFF_POINTOPOINT, ip("10.8.0.2"), ip("255.255.255.0")},
        {"down0", 5, IFF_BROADCAST, ip("10.9.0.2"), ip("255.255.255.0")},
        {"eth1", 6, usable, std::nullopt, std::nullopt},             // IPv6 only
        {"gone0", 0, usable, ip("10.7.0.2"), ip("255.255.255.0")},   // no index
        {"wide0", 7, usable, ip("10.1.2.3"), ip("0.0.0.0")},
    };
    const auto interfaces = broadcastInterfaces(records);
    ASSERT_EQ(interfaces.size(), 4u);
    // The empty local address does not disturb the comparison because equality leaves that field
    // out; it is checked separately below.
    EXPECT_EQ(interfaces[0], (IPv4BroadcastInterface{"eth0", 2, "10.255.255.255", ""}));
    EXPECT_EQ(interfaces[1], (IPv4BroadcastInterface{"eth0", 2, "172.16.255.255", ""}));
    EXPECT_EQ(interfaces[2], (IPv4BroadcastInterface{"wide0", 7, "255.255.255.255", ""}));
    EXPECT_EQ(interfaces[3], (IPv4BroadcastInterface{"wlan0", 3, "192.168.1.255", ""}));
    EXPECT_EQ(interfaces[3].localIPAddress, "192.168.1.20");

    const auto targets = sendTargets(interfaces);
    EXPECT_EQ(targets[0].destinations, (std::vector<std::string>{"255.255.255.255", "10.255.255.255"}));
    // The directed address of wide0 equals the limited one, so it is listed only once.
    EXPECT_EQ(targets[2].destinations, (std::vector<std::string>{"255.255.255.255"}));
}

TEST(WakeOnLAN, SendsEveryPacketThreeTimesToEachPortAndDestinationOnLoopback) {
    LoopbackReceiver first;
    LoopbackReceiver second;
    const std::vector<Data> packets = {makeMagicPacket("aa:bb:cc:dd:ee:01"), makeMagicPacket("aa:bb:cc:dd:ee:02")};
    // The second destination cannot be parsed as an address. It makes every other send fail and
    // shows that the pass carries on after a failure.
    const SendTarget target{{"lo", ::if_nametoindex("lo"), "127.0.0.1", "127.0.0.1"}, {"127.0.0.1", "not-an-address"}};
    int pauses = 0;
    SendOptions options;
    options.ports = {first.port(), second.port()};
    options.sleep = [&](std::chrono::nanoseconds duration, std::stop_token) {
        EXPECT_EQ(duration, kPause);
        ++pauses;
        return true;
    };
    const SendResult result = send(packets, {target}, options);
    // 3 rounds × 2 packets × 2 ports × 2 destinations, of which the bad destination fails.
    EXPECT_EQ(result, (SendResult{12, 12, EINVAL}));
    // Pauses fall only between rounds, so three rounds need two.
    EXPECT_EQ(pauses, 2);
    for (const auto* receiver : {&first, &second}) {
        // Each receiver sees only its own port: 3 rounds with 2 packets each make 6 datagrams.
        // Packets form the outer loop of a round, so the two alternate, which i % 2 relies on.
        const auto datagrams = receiver->received();
        ASSERT_EQ(datagrams.size(), 6u);
        for (std::size_t i = 0; i < datagrams.size(); ++i) EXPECT_EQ(datagrams[i], packets[i % 2]);
    }
}

TEST(WakeOnLAN, StopsWithCancellationBetweenRounds) {
    LoopbackReceiver receiver;
    std::stop_source stop;
    SendOptions options;
    options.ports = {receiver.port()};
    options.sleep = [&](std::chrono::nanoseconds, std::stop_token) {
        // The stop comes during the first pause, after one complete round, so exactly one datagram
        // has gone out by then.
        stop.request_stop();
        return false;
    };
    const SendTarget target{{"lo", ::if_nametoindex("lo"), "127.0.0.1", "127.0.0.1"}, {"127.0.0.1"}};
    EXPECT_THROW(send({makeMagicPacket("aa:bb:cc:dd:ee:01")}, {target}, options, stop.get_token()), CancellationError);
    EXPECT_EQ(receiver.received().size(), 1u);
    // With the token already stopped, the pass throws before it handles the first target, even
    // though there are no packets to send.
    EXPECT_THROW(send({}, {target}, options, stop.get_token()), CancellationError);
}

// In a network namespace of its own (no route leaves it), with a pair of
// virtual interfaces of which one has an address: the system's list gives that interface, and a real pass sends
// 3 rounds × 2 ports × 2 destinations.
TEST(WakeOnLAN, DiscoversAndSendsOnAVirtualInterfaceInAPrivateNetworkNamespace) {
    bool entered = false;
    std::vector<IPv4BroadcastInterface> interfaces;
    SendResult result;
    // Listing the interfaces and sending must happen in this thread, since any other would see the
    // machine's own network. The join makes the results available to the checks below.
    std::thread([&] {
        // The namespace belongs to this thread only, and ends with it.
        if (::unshare(CLONE_NEWNET) != 0) return;
        // The commands are chained, so one that fails, for instance for lack of rights, leaves the
        // flag false and the test is skipped.
        entered = std::system("ip link add wol0 type veth peer name wol1 && ip addr add 10.77.1.5/24 dev wol0 && "
                              "ip link set wol0 up && ip link set wol1 up") == 0;
        if (!entered) return;
        interfaces = systemBroadcastInterfaces();
        SendOptions options;
        options.sleep = [](std::chrono::nanoseconds, std::stop_token) { return true; };
        result = send({makeMagicPacket("aa:bb:cc:dd:ee:01")}, sendTargets(interfaces), options);
    }).join();
    if (!entered) GTEST_SKIP() << "cannot create a network namespace with virtual interfaces here";
    ASSERT_EQ(interfaces.size(), 1u);
    // The system assigns the index, so the expected value borrows it from the result and only the
    // name and the broadcast address are really compared.
    EXPECT_EQ(interfaces[0], (IPv4BroadcastInterface{"wol0", interfaces[0].index, "10.77.1.255", ""}));
    EXPECT_EQ(interfaces[0].localIPAddress, "10.77.1.5");
    EXPECT_EQ(result.successfulDatagramCount, 12);
    EXPECT_EQ(result.failedDatagramCount, 0);
}

// The pause between rounds passes, or ends false as soon as a stop is asked
// (before it starts or while it runs).
TEST(WakeOnLAN, RealPauseEndsEarlyOnStop) {
    const Sleep sleep = realSleep();
    // A default token can never be stopped, so this pause has to run its full length and return
    // true.
    EXPECT_TRUE(sleep(std::chrono::milliseconds(1), {}));

    std::stop_source stopped;
    stopped.request_stop();
    // The hour is there to be cut short: a pause that ignored the stop would hang the test.
    EXPECT_FALSE(sleep(std::chrono::hours(1), stopped.get_token()));

    std::stop_source stop;
    // Starts as true so that the final check passes only if the sleeper really wrote false.
    bool passed = true;
    std::thread sleeper([&] { passed = sleep(std::chrono::hours(1), stop.get_token()); });
    // The stop may come before the sleeper has begun to wait or while it waits; the result must be
    // false either way.
    stop.request_stop();
    // The flag is written by the other thread and may be read only after the join.
    sleeper.join();
    EXPECT_FALSE(passed);
}

/*
 * Tests the probe that touches the local network and the permission built on it. The probe takes
 * an interface list, builds two IPv6 addresses for each suitable interface and connects to them in
 * turn until one succeeds. Its access to the system goes through a struct of functions, which the
 * tests replace to script outcomes and count calls. Addresses travel as raw socket address bytes,
 * so expected values are built byte for byte.
 */
#include "Wexlo/Permissions/LocalNetworkPermission.hpp"

#include "testing/ui/UiTestKit.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <net/if.h>
#include <netinet/in.h>

namespace Wexlo {
namespace {

using platform::network::DatagramConnect;
using platform::network::InterfaceAddress;

// Eight bytes each, enough for the lower half of an IPv6 address. The leading digit, A or B, shows
// in a failing comparison which identifier was used.
const LocalNetworkAccess::Identifier kA{0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
const LocalNetworkAccess::Identifier kB{0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7};

// Builds the bytes of a sockaddr_in6. The structure is zeroed first because results are compared
// as bytes, and stray values would break equality. The port is put in network order; flow and
// scope are stored as given, which suits a comparison of copied fields.
WexBase::Data ipv6(const char* text, std::uint32_t scope, std::uint16_t port = 443, std::uint32_t flow = 0) {
    sockaddr_in6 address{};
    address.sin6_family = AF_INET6;
    address.sin6_port = htons(port);
    address.sin6_flowinfo = flow;
    address.sin6_scope_id = scope;
    ::inet_pton(AF_INET6, text, &address.sin6_addr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    // Copies the bytes out, since the structure ends with this function.
    return {bytes, bytes + sizeof(address)};
}

// Has a different family and a smaller size than an IPv6 address, so it serves as input that must
// yield no candidate.
WexBase::Data ipv4(const char* text) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, text, &address.sin_addr);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&address);
    return {bytes, bytes + sizeof(address)};
}

// Works on its own copy. A smaller size cuts bytes off the end.
WexBase::Data shortened(WexBase::Data data, std::size_t size) {
    data.resize(size);
    return data;
}

// An address of nullopt describes an interface that has none.
InterfaceAddress interface(const char* name, unsigned flags, std::optional<WexBase::Data> address) {
    return {.name = name, .flags = flags, .address = std::move(address)};
}

// The candidate as the probe should build it: the interface's prefix, the
// identifier, port 9, flow and scope kept.
WexBase::Data expectedCandidate(const char* prefix, const LocalNetworkAccess::Identifier& identifier,
                                std::uint32_t scope, std::uint32_t flow = 0) {
    auto candidate = ipv6(prefix, scope, 9, flow);
    // Skips the first 8 of the 16 address bytes, which hold the prefix, and overwrites the last 8.
    // With fe80:: and kA the result is fe80::a0a1:a2a3:a4a5:a6a7.
    std::memcpy(candidate.data() + offsetof(sockaddr_in6, sin6_addr) + 8, identifier.data(), identifier.size());
    return candidate;
}

TEST(LocalNetworkAccess, CandidatesComeFromBroadcastInterfacesWithLinkLocalAddresses) {
    // The header repeats these platform numbers as its own constants; a mismatch with the system
    // headers stops the build here.
    static_assert(LocalNetworkAccess::kAddressFamilyIPv6 == AF_INET6);
    static_assert(LocalNetworkAccess::kSocketAddressIPv6Size == sizeof(sockaddr_in6));
    static_assert(LocalNetworkAccess::kInterfaceBroadcast == IFF_BROADCAST);
    const unsigned up = IFF_UP | IFF_BROADCAST;
    struct Case {
        const char* name;
        std::vector<InterfaceAddress> interfaces;
        std::vector<WexBase::Data> expected;
    };
    // A /10 prefix fixes the first ten bits: febf begins 1111 1110 10 and is inside, fec0 begins
    // 1111 1110 11 and is outside. Cutting to 24 bytes keeps the whole address but loses the scope
    // at the end. Output follows the interface order, with kA before kB for each interface, and
    // the source port 443 gives way to 9.
    const std::vector<Case> cases{
        {"link-local", {interface("eth0", up, ipv6("fe80::1", 3, 443, 0x12345))},
         {expectedCandidate("fe80::", kA, 3, 0x12345), expectedCandidate("fe80::", kB, 3, 0x12345)}},
        {"upper end of fe80::/10", {interface("eth0", up, ipv6("febf::1", 2))},
         {expectedCandidate("febf::", kA, 2), expectedCandidate("febf::", kB, 2)}},
        {"global IPv6", {interface("eth0", up, ipv6("2001:db8::1", 0))}, {}},
        {"fec0::/10 is outside", {interface("eth0", up, ipv6("fec0::1", 0))}, {}},
        {"IPv4", {interface("eth0", up, ipv4("192.0.2.4"))}, {}},
        {"no broadcast", {interface("lo", IFF_UP | IFF_LOOPBACK, ipv6("fe80::1", 1))}, {}},
        {"no address", {interface("tun0", up, std::nullopt)}, {}},
        {"cut short", {interface("eth0", up, shortened(ipv6("fe80::1", 1), 24))}, {}},
        {"two interfaces",
         {interface("eth0", up, ipv6("fe80:1::5", 2)), interface("eth0", up, ipv4("192.0.2.4")),
          interface("wlan0", up, ipv6("fe80:2::7", 4))},
         {expectedCandidate("fe80:1::", kA, 2), expectedCandidate("fe80:1::", kB, 2),
          expectedCandidate("fe80:2::", kA, 4), expectedCandidate("fe80:2::", kB, 4)}},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(LocalNetworkAccess::candidates(row.interfaces, kA, kB), row.expected) << row.name;
    }
}

// Two interfaces and two identifiers give four candidates. eth0 with kA opens no socket, eth0 with
// kB is refused, and wlan0 with kA connects. That makes three calls but a count of 2, and the
// fourth candidate is not tried.
TEST(LocalNetworkAccess, TheProbeStopsAtTheFirstConnectThatSucceeds) {
    const unsigned up = IFF_UP | IFF_BROADCAST;
    std::vector<WexBase::Data> attempts;
    // The fourth outcome is there so that a probe which failed to stop would get an answer and be
    // caught by the size check.
    std::vector<DatagramConnect> outcomes{DatagramConnect::noSocket, DatagramConnect::refused, DatagramConnect::connected,
                                          DatagramConnect::connected};
    // The identifier function carries its own position and hands out kA, then kB; a third draw
    // would throw.
    LocalNetworkAccess::System system{
        .interfaces = [&] { return std::vector{interface("eth0", up, ipv6("fe80::1", 2)), interface("wlan0", up, ipv6("fe80::2", 3))}; },
        .connect = [&](const WexBase::Data& candidate) {
            attempts.push_back(candidate);
            // The attempt was stored just above, so size minus one is the index of the current
            // one.
            return outcomes.at(attempts.size() - 1);
        },
        .randomIdentifier = [identifiers = std::vector{kA, kB}, next = std::size_t{0}]() mutable { return identifiers.at(next++); },
    };
    EXPECT_EQ(LocalNetworkAccess::requestAccess(system), 2u) << "a socket that did not open is no attempt";
    ASSERT_EQ(attempts.size(), 3u);
    EXPECT_EQ(attempts[2], expectedCandidate("fe80::", kA, 3));

    // A failed interface list makes no attempt.
    attempts.clear();
    // nullopt means the list could not be read, which is distinct from an empty list.
    system.interfaces = [] { return std::nullopt; };
    // Replaces the two-item script, so the number of earlier draws does not matter here.
    system.randomIdentifier = [] { return kA; };
    EXPECT_EQ(LocalNetworkAccess::requestAccess(system), 0u);
    EXPECT_TRUE(attempts.empty());

    // The identifiers differ from draw to draw.
    EXPECT_NE(LocalNetworkAccess::secureRandomIdentifier(), LocalNetworkAccess::secureRandomIdentifier());
}

// Waits for the completion and returns its status, or nullopt on a timeout, which then fails the
// comparison.
std::optional<PermissionStatus> answer(const std::function<void(Permission::Completion)>& operation) {
    std::optional<PermissionStatus> result;
    operation([&](const PermissionStatus& status) { result = status; });
    if (!WexTesting::waitFor([&] { return result.has_value(); })) return std::nullopt;
    return result;
}

TEST(LocalNetworkPermission, UnguardedOnLinuxAndTheExplanationWhereGuarded) {
    int probes = 0;
    // An empty list yields no candidates, so no connect function is needed. Copies of this struct
    // go into both permissions below, but all of them count in the same local variable.
    LocalNetworkAccess::System system{.interfaces = [&] {
        ++probes;
        return std::vector<InterfaceAddress>{};
    }};
    const auto open = std::make_shared<LocalNetworkPermission>(LocalNetworkPermission::Options{.system = system});
    EXPECT_EQ(open->id(), "LocalNetworkPermission");
    EXPECT_FALSE(open->requirement().isRequired());
    EXPECT_EQ(answer([&](auto done) { open->fetchStatus(done); }), PermissionStatus::authorized());
    EXPECT_EQ(answer([&](auto done) { open->request(done); }), PermissionStatus::authorized());
    // Without a guard, both calls above answered authorized without touching the network.
    EXPECT_EQ(probes, 0);

    const auto guarded =
        std::make_shared<LocalNetworkPermission>(LocalNetworkPermission::Options{.guarded = true, .system = system});
    // Comes before the request on purpose: until one has been made, a guarded permission reports
    // that nothing is decided.
    EXPECT_EQ(answer([&](auto done) { guarded->fetchStatus(done); }), PermissionStatus::undetermined());
    const auto explanation = PermissionStatus::custom(
        "The system doesn't allow apps to check the status of this permission. Check this computer's firewall "
        "settings if you'd like to verify that Wexlo can reach the local network.",
        true);
    EXPECT_EQ(answer([&](auto done) { guarded->request(done); }), explanation);
    // One probe in total, so the fetch before the request did not run one.
    EXPECT_EQ(probes, 1);
    EXPECT_TRUE(guarded->requested());
    // The same call gave undetermined earlier. The earlier request is remembered and changes what
    // a fetch reports.
    EXPECT_EQ(answer([&](auto done) { guarded->fetchStatus(done); }), explanation);
}

} // namespace
} // namespace Wexlo

#pragma once

// The parts of Wake-on-LAN that touch no logger: address validation, magic
// packets, the broadcast interfaces and their destinations, and the sending
// pass over real UDP sockets. ModernWakeOnLAN puts them together.
//
// Magic packet (102 bytes): six FF bytes, then the six address bytes sixteen
// times.

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {

class WakeOnLANError : public Error {
public:
    enum class Case { invalidMACAddress, allAttemptsFailed, noValidMACAddresses, noUsableNetworkInterfaces };

    static WakeOnLANError invalidMACAddress(std::string text) { return {Case::invalidMACAddress, std::move(text), 0}; }
    static WakeOnLANError allAttemptsFailed(std::int32_t lastErrno) { return {Case::allAttemptsFailed, {}, lastErrno}; }
    explicit WakeOnLANError(Case errorCase) : WakeOnLANError(errorCase, {}, 0) {}

    Case errorCase() const { return case_; }
    // The address text exactly as passed (invalidMACAddress).
    const std::string& text() const { return text_; }
    // The last system error number (allAttemptsFailed).
    std::int32_t lastErrno() const { return lastErrno_; }

    friend bool operator==(const WakeOnLANError& a, const WakeOnLANError& b) {
        return a.case_ == b.case_ && a.text_ == b.text_ && a.lastErrno_ == b.lastErrno_;
    }

private:
    WakeOnLANError(Case errorCase, std::string text, std::int32_t lastErrno);
    Case case_;
    std::string text_;
    std::int32_t lastErrno_;
};

// One usable IPv4 interface that supports broadcast. Equal and hashed over
// name, index and broadcastIPAddress; localIPAddress (the interface's own
// address, used when the socket cannot be bound to the device) takes no part.
struct IPv4BroadcastInterface {
    std::string name;
    std::uint32_t index = 0;
    std::string broadcastIPAddress;
    std::string localIPAddress;

    friend bool operator==(const IPv4BroadcastInterface& a, const IPv4BroadcastInterface& b) {
        return a.name == b.name && a.index == b.index && a.broadcastIPAddress == b.broadcastIPAddress;
    }
};

struct SendResult {
    int successfulDatagramCount = 0;
    int failedDatagramCount = 0;
    std::int32_t lastErrno = 0;
    friend bool operator==(const SendResult&, const SendResult&) = default;
};

namespace WakeOnLAN {

using MACAddress = std::array<std::uint8_t, 6>;

inline constexpr const char* kLimitedBroadcastAddress = "255.255.255.255";
inline constexpr std::array<std::uint16_t, 2> kPorts = {9, 7};
inline constexpr int kRepetitions = 3;
inline constexpr std::chrono::milliseconds kPause{100};

// Trims white space, drops ":" and "-", and reads six bytes; the all-zero,
// broadcast and group addresses are invalid.
std::optional<MACAddress> parseMACAddress(std::string_view text);
// Throws WakeOnLANError::invalidMACAddress with the text.
Data makeMagicPacket(std::string_view macAddress);

// One record of the system's interface address list; IPv4 values in network
// byte order, absent for other families; the link-layer address of a
// packet-family record (AF_PACKET, family 17), absent for other families.
struct InterfaceAddress {
    std::string name;
    std::uint32_t index = 0;
    unsigned flags = 0;
    std::optional<std::uint32_t> address;
    std::optional<std::uint32_t> netmask;
    std::optional<Data> hardwareAddress{};
};

// The system's interface address list (getifaddrs); none when it cannot be read.
std::optional<std::vector<InterfaceAddress>> systemInterfaceAddresses();

// Keeps records that are up, broadcast-capable, not loopback, IPv4 with a
// netmask and a non-zero index; the directed broadcast address is
// (NOT netmask) OR address. Equal entries collapse; sorted by name, then by
// broadcast address.
std::vector<IPv4BroadcastInterface> broadcastInterfaces(const std::vector<InterfaceAddress>& records);
// The same over the system's list (empty when it cannot be read).
std::vector<IPv4BroadcastInterface> systemBroadcastInterfaces();

// Where the packets of one interface go.
struct SendTarget {
    IPv4BroadcastInterface interface;
    std::vector<std::string> destinations;
};
// 255.255.255.255 and the interface's directed broadcast address (once when
// they are equal).
std::vector<SendTarget> sendTargets(const std::vector<IPv4BroadcastInterface>& interfaces);

// Pauses between repetitions; false when stopped.
using Sleep = std::function<bool(std::chrono::nanoseconds, std::stop_token)>;
Sleep realSleep();

struct SendOptions {
    std::vector<std::uint16_t> ports{kPorts.begin(), kPorts.end()};
    Sleep sleep = realSleep();
    // Told when a socket could not be bound to its device and was bound to
    // the interface's address instead.
    std::function<void(const IPv4BroadcastInterface&, int error)> boundToAddress;
};

// One pass: per target a UDP socket with broadcast on, bound to the device
// (else to the interface's address); kRepetitions rounds of every packet to
// every port and destination, without blocking, kPause apart. Throws
// CancellationError when stopped (before each target and each round).
SendResult send(const std::vector<Data>& packets, const std::vector<SendTarget>& targets, const SendOptions& options,
                std::stop_token stop = {});

} // namespace WakeOnLAN

// Where a sender's packets go: the interfaces, the pause between rounds and
// the sending pass. system() is the machine's; tests replace the pass so that
// nothing leaves the machine.
struct WakeOnLANTransport {
    using Send = std::function<SendResult(const std::vector<Data>& packets,
                                          const std::vector<WakeOnLAN::SendTarget>& targets,
                                          const WakeOnLAN::SendOptions& options, std::stop_token stop)>;
    std::function<std::vector<IPv4BroadcastInterface>()> interfaces;
    WakeOnLAN::Sleep sleep;
    Send send;

    static WakeOnLANTransport system();
    // Every packet to `port` of 127.0.0.1 over the loopback interface, for
    // tests that capture what would have gone out.
    static WakeOnLANTransport loopback(std::uint16_t port);
};

} // namespace WexFoundation

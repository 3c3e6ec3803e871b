/*
 * Builds Wake-on-LAN packets and sends them as UDP broadcasts. Address text is checked and turned
 * into a packet; separately, the system's address records are filtered into broadcast interfaces,
 * and those become targets with one or two destinations each. The sending pass takes packets and
 * targets and opens one socket per target, counting failures instead of throwing them; only a stop
 * ends it with an exception. The free functions share no state, so they can be used singly, and
 * the transport at the end bundles them as replaceable functions.
 */
#include "WexFoundation/Network/WakeOnLANTransport.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/LodoFoundation/HexString.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/network/BroadcastSocket.hpp"
#include "platform/network/InterfaceAddresses.hpp"

#include <net/if.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>
#include <tuple>

using WexBase::hexDigitValue;

namespace WexFoundation {

WakeOnLANError::WakeOnLANError(Case errorCase, std::string text, std::int32_t lastErrno)
    : Error([&] {
          // The base class receives the name of the case only; the address text and the error
          // number stay in this class's own fields.
          switch (errorCase) {
          case Case::invalidMACAddress: return "invalidMACAddress";
          case Case::allAttemptsFailed: return "allAttemptsFailed";
          case Case::noValidMACAddresses: return "noValidMACAddresses";
          case Case::noUsableNetworkInterfaces: return "noUsableNetworkInterfaces";
          }
          return "";
      }()),
      case_(errorCase), text_(std::move(text)), lastErrno_(lastErrno) {}

namespace WakeOnLAN {

namespace {

using LodoFoundation::hexDigitValue;

using platform::network::dottedDecimal;

} // namespace

// Separators are dropped wherever they stand, so only the count of remaining characters matters:
// "aa:bb:cc:dd:ee:01\n" is trimmed, reduced to "aabbccddee01" and read in pairs. White space
// inside the text is kept and makes the address invalid.
std::optional<MACAddress> parseMACAddress(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == '-') continue;
        // The cast matters because tolower is undefined for negative char values, which bytes
        // above 0x7f can be.
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // This check must come before the loop below, which indexes digits 0 to 11 without looking at
    // the length.
    if (digits.size() != 12) return std::nullopt;
    MACAddress address{};
    for (std::size_t i = 0; i < 6; ++i) {
        const char high = digits[2 * i];
        const char low = digits[2 * i + 1];
        if (hexDigitValue(high) >= 0 && hexDigitValue(low) >= 0) {
            // "ab" gives 10 * 16 + 11 = 171, which is 0xab.
            address[i] = static_cast<std::uint8_t>(hexDigitValue(high) * 16 + hexDigitValue(low));
        } else if (high == '+' && hexDigitValue(low) >= 0) {
            // A plus sign in the high place counts as no digit, so "+a" reads as 0x0a.
            address[i] = static_cast<std::uint8_t>(hexDigitValue(low));
        } else {
            return std::nullopt;
        }
    }
    const bool allZero = std::all_of(address.begin(), address.end(), [](auto b) { return b == 0; });
    const bool broadcast = std::all_of(address.begin(), address.end(), [](auto b) { return b == 0xff; });
    // The lowest bit of the first byte marks a group address: 01:00:5e:00:00:01 has 0x01 there and
    // is refused.
    if (allZero || broadcast || (address[0] & 0x01)) return std::nullopt;
    return address;
}

// The size is fixed at 6 + 16 * 6 = 102 bytes. The error carries the text as it was passed, before
// any trimming.
Data makeMagicPacket(std::string_view macAddress) {
    const auto address = parseMACAddress(macAddress);
    if (!address) throw WakeOnLANError::invalidMACAddress(std::string(macAddress));
    Data packet(6, 0xff);
    packet.reserve(102);
    for (int i = 0; i < 16; ++i) packet.insert(packet.end(), address->begin(), address->end());
    return packet;
}

std::vector<IPv4BroadcastInterface> broadcastInterfaces(const std::vector<InterfaceAddress>& records) {
    std::vector<IPv4BroadcastInterface> out;
    for (const auto& record : records) {
        if (!(record.flags & IFF_UP) || !(record.flags & IFF_BROADCAST) || (record.flags & IFF_LOOPBACK)) continue;
        if (!record.address || !record.netmask || record.index == 0) continue;
        const std::string broadcast = dottedDecimal(~*record.netmask | *record.address);
        if (broadcast.empty()) continue;
        IPv4BroadcastInterface interface{record.name, record.index, broadcast, dottedDecimal(*record.address)};
        // Equality ignores the local address, so of two addresses in one network the first record
        // wins and its local address is the one kept for binding.
        if (std::find(out.begin(), out.end(), interface) == out.end()) out.push_back(std::move(interface));
    }
    // Addresses compare as text, not as numbers. This gives callers a fixed order, whatever order
    // the system lists its records in.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.name, a.broadcastIPAddress) < std::tie(b.name, b.broadcastIPAddress);
    });
    return out;
}

std::vector<IPv4BroadcastInterface> systemBroadcastInterfaces() {
    return broadcastInterfaces(systemInterfaceAddresses().value_or(std::vector<InterfaceAddress>{}));
}

std::optional<std::vector<InterfaceAddress>> systemInterfaceAddresses() {
    const auto entries = platform::network::interfaceAddresses();
    if (!entries) return std::nullopt;
    std::vector<InterfaceAddress> records;
    for (const auto& entry : *entries) {
        InterfaceAddress record;
        record.name = entry.name;
        record.flags = entry.flags;
        if (entry.address) record.address = platform::network::ipv4Address(*entry.address);
        if (entry.netmask) record.netmask = platform::network::ipv4Address(*entry.netmask);
        if (entry.address) {
            if (auto hardware = platform::network::linkLayerAddress(*entry.address)) record.hardwareAddress = std::move(hardware);
        }
        // Records without both an IPv4 address and a netmask keep index 0, which
        // broadcastInterfaces() also treats as unusable.
        if (record.address && record.netmask) record.index = entry.index;
        records.push_back(std::move(record));
    }
    return records;
}

std::vector<SendTarget> sendTargets(const std::vector<IPv4BroadcastInterface>& interfaces) {
    std::vector<SendTarget> targets;
    for (const auto& interface : interfaces) {
        // The limited broadcast address goes first, so each target has at least one destination
        // even when the directed one is the same.
        SendTarget target{interface, {kLimitedBroadcastAddress}};
        if (interface.broadcastIPAddress != kLimitedBroadcastAddress) {
            target.destinations.push_back(interface.broadcastIPAddress);
        }
        targets.push_back(std::move(target));
    }
    return targets;
}

Sleep realSleep() {
    return [](std::chrono::nanoseconds duration, std::stop_token stop) {
        // The second test turns a stop that arrives just as the sleep completes into false as
        // well.
        return platform::dispatch::Clock::steady().sleepFor(duration, stop) && !stop.stop_requested();
    };
}

// Targets are handled one after another, and a failure on one never keeps the next from being
// tried. Cancellation throws away the counts, although datagrams may already have gone out.
SendResult send(const std::vector<Data>& packets, const std::vector<SendTarget>& targets, const SendOptions& options,
                std::stop_token stop) {
    SendResult result;
    // A socket that cannot be opened or bound counts as one failed datagram, not as all those it
    // would have sent. The error number is that of the latest failure, even if later sends
    // succeed.
    const auto fail = [&](int error) {
        result.lastErrno = error;
        ++result.failedDatagramCount;
    };
    for (const auto& target : targets) {
        if (stop.stop_requested()) throw CancellationError();
        platform::network::BroadcastSocket socket;
        if (socket.error() != 0) {
            fail(socket.error());
            continue;
        }
        // Two outcomes come back from binding: the returned error means that the target is lost,
        // while a refusal with error 0 means that the fallback to the local address worked.
        int deviceRefusal = 0;
        if (const int error = socket.bindToInterface(target.interface.name, target.interface.localIPAddress, &deviceRefusal);
            error != 0) {
            fail(error);
            continue;
        }
        // Bound to the interface's address: the device was refused.
        if (deviceRefusal != 0 && options.boundToAddress) options.boundToAddress(target.interface, deviceRefusal);
        for (int round = 0; round < kRepetitions; ++round) {
            if (stop.stop_requested()) throw CancellationError();
            for (const auto& packet : packets) {
                for (const auto port : options.ports) {
                    for (const auto& destination : target.destinations) {
                        if (const int error = socket.sendTo(packet, destination, port); error == 0) {
                            ++result.successfulDatagramCount;
                        } else {
                            fail(error);
                        }
                    }
                }
            }
            // There is no pause after the last round, so three rounds have two pauses. A pause
            // that returns false ends the pass just as a stop does.
            if (round + 1 < kRepetitions && !options.sleep(kPause, stop)) throw CancellationError();
        }
    }
    return result;
}

} // namespace WakeOnLAN

WakeOnLANTransport WakeOnLANTransport::system() {
    // The interface function is stored, not called, so the list is read afresh at each use. The
    // sending pass takes its pause from the options it is given, not from the sleep member here.
    return {WakeOnLAN::systemBroadcastInterfaces, WakeOnLAN::realSleep(),
            [](const std::vector<Data>& packets, const std::vector<WakeOnLAN::SendTarget>& targets,
               const WakeOnLAN::SendOptions& options, std::stop_token stop) {
                return WakeOnLAN::send(packets, targets, options, std::move(stop));
            }};
}

WakeOnLANTransport WakeOnLANTransport::loopback(std::uint16_t port) {
    auto transport = system();
    // The normal lookup drops loopback interfaces, so this one is written out by hand.
    transport.interfaces = [] {
        return std::vector<IPv4BroadcastInterface>{{"lo", ::if_nametoindex("lo"), "127.0.0.1", "127.0.0.1"}};
    };
    // Options are taken by value here because the ports are replaced. With one port and one
    // destination, each packet goes out three times per target.
    transport.send = [port](const std::vector<Data>& packets, const std::vector<WakeOnLAN::SendTarget>& targets,
                            WakeOnLAN::SendOptions options, std::stop_token stop) {
        options.ports = {port};
        std::vector<WakeOnLAN::SendTarget> loopback;
        // Only the destinations change; the socket is still bound to the interface that the
        // caller's target names.
        for (const auto& target : targets) loopback.push_back({target.interface, {"127.0.0.1"}});
        return WakeOnLAN::send(packets, loopback, options, std::move(stop));
    };
    return transport;
}

} // namespace WexFoundation

#include "WexFoundation/Network/WakeOnLANTransport.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/LodoFoundation/HexString.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include "WexBase/UnfairLock.hpp"
#include <arpa/inet.h>
#include <cerrno>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <thread>
#include <tuple>
#include <unistd.h>

using WexBase::hexDigitValue;

namespace WexFoundation {

WakeOnLANError::WakeOnLANError(Case errorCase, std::string text, std::int32_t lastErrno)
    : Error([&] {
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

std::string dottedDecimal(std::uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = networkOrder;
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return {};
    return text;
}

class Socket {
public:
    Socket() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    int fd() const { return fd_.get(); }

private:
    platform::posix::FileDescriptor fd_;
};

// Binds the socket to the interface: to the device where allowed (Linux
// asks for CAP_NET_RAW), else to the interface's own address. Returns 0 or
// the error number.
int bindToInterface(int fd, const IPv4BroadcastInterface& interface, const SendOptions& options) {
    if (::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interface.name.c_str(),
                     static_cast<socklen_t>(interface.name.size())) == 0) {
        return 0;
    }
    const int deviceError = errno;
    if (deviceError != EPERM && deviceError != EACCES) return deviceError;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, interface.localIPAddress.c_str(), &local.sin_addr) != 1) return deviceError;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return errno;
    if (options.boundToAddress) options.boundToAddress(interface, deviceError);
    return 0;
}

} // namespace

std::optional<MACAddress> parseMACAddress(std::string_view text) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    const auto first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(kSpace) - first + 1);
    std::string digits;
    for (const char c : text) {
        if (c == ':' || c == '-') continue;
        digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    if (digits.size() != 12) return std::nullopt;
    MACAddress address{};
    for (std::size_t i = 0; i < 6; ++i) {
        const char high = digits[2 * i];
        const char low = digits[2 * i + 1];
        if (hexDigitValue(high) >= 0 && hexDigitValue(low) >= 0) {
            address[i] = static_cast<std::uint8_t>(hexDigitValue(high) * 16 + hexDigitValue(low));
        } else if (high == '+' && hexDigitValue(low) >= 0) {
            address[i] = static_cast<std::uint8_t>(hexDigitValue(low));
        } else {
            return std::nullopt;
        }
    }
    const bool allZero = std::all_of(address.begin(), address.end(), [](auto b) { return b == 0; });
    const bool broadcast = std::all_of(address.begin(), address.end(), [](auto b) { return b == 0xff; });
    if (allZero || broadcast || (address[0] & 0x01)) return std::nullopt;
    return address;
}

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
        if (std::find(out.begin(), out.end(), interface) == out.end()) out.push_back(std::move(interface));
    }
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.name, a.broadcastIPAddress) < std::tie(b.name, b.broadcastIPAddress);
    });
    return out;
}

std::vector<IPv4BroadcastInterface> systemBroadcastInterfaces() {
    return broadcastInterfaces(systemInterfaceAddresses().value_or(std::vector<InterfaceAddress>{}));
}

std::optional<std::vector<InterfaceAddress>> systemInterfaceAddresses() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return std::nullopt;
    std::vector<InterfaceAddress> records;
    for (const ifaddrs* entry = list; entry; entry = entry->ifa_next) {
        InterfaceAddress record;
        record.name = entry->ifa_name ? entry->ifa_name : "";
        record.flags = entry->ifa_flags;
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_INET) {
            record.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        }
        if (entry->ifa_netmask && entry->ifa_netmask->sa_family == AF_INET) {
            record.netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        }
        if (entry->ifa_addr && entry->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
            const auto length = std::min<std::size_t>(link->sll_halen, sizeof link->sll_addr);
            record.hardwareAddress = Data(link->sll_addr, link->sll_addr + length);
        }
        if (record.address && record.netmask) record.index = ::if_nametoindex(record.name.c_str());
        records.push_back(std::move(record));
    }
    ::freeifaddrs(list);
    return records;
}

std::vector<SendTarget> sendTargets(const std::vector<IPv4BroadcastInterface>& interfaces) {
    std::vector<SendTarget> targets;
    for (const auto& interface : interfaces) {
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
        WexBase::UnfairLock mutex;
        std::condition_variable_any condition;
        WexBase::UnfairUniqueLock lock(mutex);
        return !condition.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
    };
}

SendResult send(const std::vector<Data>& packets, const std::vector<SendTarget>& targets, const SendOptions& options,
                std::stop_token stop) {
    SendResult result;
    const auto fail = [&](int error) {
        result.lastErrno = error;
        ++result.failedDatagramCount;
    };
    for (const auto& target : targets) {
        if (stop.stop_requested()) throw CancellationError();
        Socket socket;
        if (socket.fd() < 0) {
            fail(errno);
            continue;
        }
        const int on = 1;
        if (::setsockopt(socket.fd(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) {
            fail(errno);
            continue;
        }
        if (const int error = bindToInterface(socket.fd(), target.interface, options); error != 0) {
            fail(error);
            continue;
        }
        for (int round = 0; round < kRepetitions; ++round) {
            if (stop.stop_requested()) throw CancellationError();
            for (const auto& packet : packets) {
                for (const auto port : options.ports) {
                    for (const auto& destination : target.destinations) {
                        sockaddr_in address{};
                        address.sin_family = AF_INET;
                        address.sin_port = htons(port);
                        if (::inet_pton(AF_INET, destination.c_str(), &address.sin_addr) != 1) {
                            fail(EINVAL);
                            continue;
                        }
                        const ssize_t sent = ::sendto(socket.fd(), packet.data(), packet.size(), MSG_DONTWAIT,
                                                      reinterpret_cast<const sockaddr*>(&address), sizeof address);
                        if (sent == static_cast<ssize_t>(packet.size())) {
                            ++result.successfulDatagramCount;
                        } else {
                            fail(sent < 0 ? errno : EMSGSIZE);
                        }
                    }
                }
            }
            if (round + 1 < kRepetitions && !options.sleep(kPause, stop)) throw CancellationError();
        }
    }
    return result;
}

} // namespace WakeOnLAN

WakeOnLANTransport WakeOnLANTransport::system() {
    return {WakeOnLAN::systemBroadcastInterfaces, WakeOnLAN::realSleep(),
            [](const std::vector<Data>& packets, const std::vector<WakeOnLAN::SendTarget>& targets,
               const WakeOnLAN::SendOptions& options, std::stop_token stop) {
                return WakeOnLAN::send(packets, targets, options, std::move(stop));
            }};
}

} // namespace WexFoundation

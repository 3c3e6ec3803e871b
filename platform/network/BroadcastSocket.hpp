#pragma once

// An IPv4 datagram socket that may send to broadcast addresses, bound to one
// interface: what the wake-on-LAN sender needs of the system.
//
// GUARANTEES
// - The socket is close-on-exec and has SO_BROADCAST set once made.
// - Each call reports failure as the system's error number (0 for none), so
//   a sender can count failed datagrams and keep the last error.
// - sendTo() never waits for room in the socket's buffer (MSG_DONTWAIT).
//
//   BroadcastSocket socket;
//   if (socket.error() == 0 && socket.bindToInterface("eth0", "10.0.0.5", nullptr) == 0)
//       socket.sendTo(packet, "10.0.0.255", 9);

#include "platform/posix/FileDescriptor.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace platform::network {

class BroadcastSocket {
public:
    // Opens the socket; error() tells whether that failed.
    BroadcastSocket();

    // 0, or the error number of opening the socket or allowing broadcasts.
    int error() const { return error_; }

    // Binds to the interface: to the device where allowed (Linux asks for
    // CAP_NET_RAW), else to the interface's own address (localAddress, dotted
    // decimal). 0 when bound, else the error number. When the device was
    // refused and the address used instead, *deviceRefusal (when given) is
    // set to the device's error number, else to 0.
    int bindToInterface(const std::string& name, const std::string& localAddress, int* deviceRefusal);

    // Sends one datagram to destination (dotted decimal) and port: 0 when
    // all of it went out, EINVAL for a destination that is no IPv4 address,
    // EMSGSIZE for part of it, else the error number.
    int sendTo(std::span<const std::uint8_t> datagram, const std::string& destination, std::uint16_t port) const;

private:
    platform::posix::FileDescriptor socket_;
    int error_ = 0;
};

// An IPv4 address (network byte order) as dotted decimal text.
std::string dottedDecimal(std::uint32_t networkOrder);

} // namespace platform::network

/*
 * Wraps one IPv4 datagram socket and hands failures back as error numbers instead of throwing. The
 * constructor opens it and allows broadcasts, and its result has to be checked through error()
 * before use. bindToInterface() then ties it to an interface, and sendTo() sends single datagrams.
 */
#include "platform/network/BroadcastSocket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>

namespace platform::network {

BroadcastSocket::BroadcastSocket() : socket_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    if (!socket_) {
        error_ = errno;
        return;
    }
    const int on = 1;
    if (::setsockopt(socket_.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0) error_ = errno;
}

int BroadcastSocket::bindToInterface(const std::string& name, const std::string& localAddress, int* deviceRefusal) {
    if (deviceRefusal) *deviceRefusal = 0;
    if (::setsockopt(socket_.get(), SOL_SOCKET, SO_BINDTODEVICE, name.c_str(), static_cast<socklen_t>(name.size())) == 0) {
        return 0;
    }
    // Saved at once, because the calls below may overwrite errno. Only a lack of permission leads
    // to the address fallback; an unknown device, for example, is returned as it is.
    const int deviceError = errno;
    if (deviceError != EPERM && deviceError != EACCES) return deviceError;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, localAddress.c_str(), &local.sin_addr) != 1) return deviceError;
    if (::bind(socket_.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) return errno;
    if (deviceRefusal) *deviceRefusal = deviceError;
    return 0;
}

int BroadcastSocket::sendTo(std::span<const std::uint8_t> datagram, const std::string& destination,
                            std::uint16_t port) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, destination.c_str(), &address.sin_addr) != 1) return EINVAL;
    const ssize_t sent = ::sendto(socket_.get(), datagram.data(), datagram.size(), MSG_DONTWAIT,
                                  reinterpret_cast<const sockaddr*>(&address), sizeof address);
    if (sent == static_cast<ssize_t>(datagram.size())) return 0;
    // A full buffer shows up here as EAGAIN, since the send does not wait.
    return sent < 0 ? errno : EMSGSIZE;
}

std::string dottedDecimal(std::uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr address{};
    address.s_addr = networkOrder;
    if (!::inet_ntop(AF_INET, &address, text, sizeof text)) return {};
    return text;
}

} // namespace platform::network

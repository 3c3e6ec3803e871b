#pragma once

// A UDP socket on 127.0.0.1 with a free port, for tests of what a program
// sends: received() reads what has arrived without waiting, next() waits for
// one datagram.

#include "WexBase/Data.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <vector>

namespace WexTesting {

class LoopbackUDPReceiver {
public:
    LoopbackUDPReceiver() : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }
    ~LoopbackUDPReceiver() { ::close(fd_); }
    LoopbackUDPReceiver(const LoopbackUDPReceiver&) = delete;
    LoopbackUDPReceiver& operator=(const LoopbackUDPReceiver&) = delete;

    std::uint16_t port() const { return port_; }

    std::vector<WexBase::Data> received() const {
        std::vector<WexBase::Data> out;
        std::uint8_t buffer[512];
        for (ssize_t count; (count = ::recv(fd_, buffer, sizeof buffer, 0)) >= 0;) out.emplace_back(buffer, buffer + count);
        return out;
    }

    // The next datagram, or empty when none arrives within the bound.
    WexBase::Data next(std::chrono::milliseconds bound = std::chrono::seconds(10)) const {
        pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
        if (::poll(&ready, 1, static_cast<int>(bound.count())) != 1) return {};
        std::uint8_t buffer[512];
        const auto count = ::recv(fd_, buffer, sizeof buffer, 0);
        return count > 0 ? WexBase::Data(buffer, buffer + count) : WexBase::Data{};
    }

private:
    int fd_;
    std::uint16_t port_ = 0;
};

} // namespace WexTesting

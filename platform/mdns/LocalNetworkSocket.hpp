#pragma once

// TCP between computers that found each other through a service registry:
// a dual-stack listener on an ephemeral port and a byte stream. Blocking
// calls, meant for a thread per stream; shutdown() from another thread ends
// a blocked read or accept (the descriptor closes when its owner ends).
//
//   auto listener = StreamListener::listenDualStack();   // announce listener.port()
//   while (auto stream = listener.accept()) serve(std::move(*stream));

#include "platform/mdns/ServiceRegistry.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include <optional>
#include <string>
#include <stop_token>

namespace platform::mdns {

class StreamSocket {
public:
    StreamSocket() = default;
    explicit StreamSocket(posix::FileDescriptor fd) : fd_(std::move(fd)) {}

    // Connects to the endpoint (a link-local IPv6 address with its scope id).
    // Throws ServiceRegistryError(failed) on a refusal, a bad address or when
    // stop is requested first.
    static StreamSocket connect(const ServiceEndpoint& endpoint, std::stop_token stop);

    // Up to `size` bytes; 0 at the end of the stream or after shutdown(). Throws ServiceRegistryError.
    std::size_t read(std::uint8_t* bytes, std::size_t size);
    // Writes every byte (no SIGPIPE). Throws ServiceRegistryError.
    void writeAll(const WexBase::Data& bytes);
    void shutdown() noexcept;
    explicit operator bool() const { return static_cast<bool>(fd_); }
    // The other end's IP address as text ("::1", "fe80::1", "192.0.2.7": an
    // IPv4 address reached through the dual-stack listener reads as IPv4,
    // the scope and port left out); empty when it cannot be read.
    std::string peerAddress() const;

private:
    posix::FileDescriptor fd_;
};

class StreamListener {
public:
    // Listens on every address of both IP versions, port chosen by the
    // system. Throws ServiceRegistryError(failed) when it cannot bind or listen.
    static StreamListener listenDualStack();

    std::uint16_t port() const { return port_; }
    // The next connection; none after shutdown(). Throws ServiceRegistryError.
    std::optional<StreamSocket> accept();
    void shutdown() noexcept;

private:
    StreamListener(posix::FileDescriptor fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}
    posix::FileDescriptor fd_;
    std::uint16_t port_ = 0;
};

} // namespace platform::mdns

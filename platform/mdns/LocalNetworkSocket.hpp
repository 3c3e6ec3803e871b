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

// What accept() throws when the process or the system is out of descriptors
// or memory: the connection waits in the queue, and accepting again after a
// pause (once descriptors were closed) takes it.
class StreamAcceptExhausted : public ServiceRegistryError {
public:
    explicit StreamAcceptExhausted(std::string text) : ServiceRegistryError(Kind::failed, std::move(text)) {}
};

class StreamListener {
public:
    // Listens on every address of both IP versions, port chosen by the
    // system; `backlog` connections may wait to be accepted (the system caps
    // it at net.core.somaxconn). Throws ServiceRegistryError(failed) when it
    // cannot bind or listen.
    static StreamListener listenDualStack(int backlog = kDefaultBacklog);
    // Enough for a burst of connects while the accepting thread is busy.
    static constexpr int kDefaultBacklog = 1024;

    std::uint16_t port() const { return port_; }
    // The next connection; none after shutdown(). Connections that failed
    // while queued are skipped. Throws StreamAcceptExhausted (see there) or
    // ServiceRegistryError for any other failure of the listener.
    std::optional<StreamSocket> accept();
    void shutdown() noexcept;

private:
    StreamListener(posix::FileDescriptor fd, std::uint16_t port) : fd_(std::move(fd)), port_(port) {}
    posix::FileDescriptor fd_;
    std::uint16_t port_ = 0;
};

} // namespace platform::mdns

/*
 * Wraps TCP sockets for use with blocking threads and turns system errors into
 * ServiceRegistryError. Streams come from connect(), which waits without blocking so that it can
 * be stopped, or from accept() on a dual-stack listener. Both apply the same stream options before
 * handing out a socket. Reads and writes retry when a signal interrupts them, and shutdown()
 * leaves the descriptor open for its owner to close.
 */
#include "platform/mdns/LocalNetworkSocket.hpp"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace platform::mdns {

namespace {

// Takes the error number as a parameter because a failed connection reports it through SO_ERROR,
// not errno.
[[noreturn]] void fail(const std::string& what, int error) {
    throw ServiceRegistryError(ServiceRegistryError::Kind::failed, what + ": " + std::strerror(error));
}

// Stream options: no delay for small messages, and a send that a peer
// which stopped reading cannot block for more than a few seconds.
void configureStream(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval sendLimit{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &sendLimit, sizeof sendLimit);
}

void setBlocking(int fd, bool blocking) {
    // Reads the flags first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK);
}

} // namespace

StreamSocket StreamSocket::connect(const ServiceEndpoint& endpoint, std::stop_token stop) {
    sockaddr_storage address{};
    socklen_t length = 0;
    // Both pointers view the same zeroed storage; the family that parses decides which layout and
    // length are used.
    auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
    if (::inet_pton(AF_INET, endpoint.address.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(endpoint.port);
        length = sizeof(sockaddr_in);
    } else if (::inet_pton(AF_INET6, endpoint.address.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(endpoint.port);
        v6->sin6_scope_id = endpoint.scopeID;
        length = sizeof(sockaddr_in6);
    } else {
        throw ServiceRegistryError(ServiceRegistryError::Kind::failed, "Not a numeric address: " + endpoint.address);
    }
    posix::FileDescriptor fd(::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) fail("socket", errno);
    if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), length) != 0) {
        // A non-blocking connect normally reports EINPROGRESS; any other error is final. Immediate
        // success skips the wait.
        if (errno != EINPROGRESS) fail("connect", errno);
        // Polled in short slices so that a stop request ends the wait.
        for (;;) {
            if (stop.stop_requested()) throw ServiceRegistryError(ServiceRegistryError::Kind::failed, "The connection attempt was stopped.");
            pollfd entry{fd.get(), POLLOUT, 0};
            // Waits at most 50 ms before the stop token is checked again. A timeout and an
            // interrupted poll both go round the loop.
            const int ready = ::poll(&entry, 1, 50);
            if (ready < 0 && errno != EINTR) fail("poll", errno);
            if (ready > 0) break;
        }
        // Poll also reports a refused connection as ready, so only SO_ERROR tells whether the
        // connection was made.
        int error = 0;
        socklen_t size = sizeof error;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0) fail("connect", error);
    }
    // Without this, read() would throw EAGAIN whenever no data had arrived yet.
    setBlocking(fd.get(), true);
    configureStream(fd.get());
    return StreamSocket(std::move(fd));
}

std::size_t StreamSocket::read(std::uint8_t* bytes, std::size_t size) {
    for (;;) {
        const ssize_t count = ::recv(fd_.get(), bytes, size, 0);
        if (count >= 0) return static_cast<std::size_t>(count);
        if (errno != EINTR) fail("recv", errno);
    }
}

void StreamSocket::writeAll(const WexBase::Data& bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
        // A send may take only part: if 4 of 10 bytes go out, the next call starts at offset 4
        // with 6 left. The send timeout applies to each call, not to the whole buffer.
        const ssize_t count = ::send(fd_.get(), bytes.data() + written, bytes.size() - written, MSG_NOSIGNAL);
        if (count < 0) {
            if (errno == EINTR) continue;
            // An expired send timeout arrives here as EAGAIN and is thrown. Part of the data may
            // have been sent by then, so the caller cannot simply repeat the whole write.
            fail("send", errno);
        }
        written += static_cast<std::size_t>(count);
    }
}

void StreamSocket::shutdown() noexcept {
    if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

StreamListener StreamListener::listenDualStack(int backlog) {
    posix::FileDescriptor fd(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) fail("socket", errno);
    // Turning IPV6_V6ONLY off lets IPv4 peers connect to this IPv6 socket; it has to happen before
    // bind.
    const int off = 0;
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    sockaddr_in6 address{};
    // The port stays 0, which asks the system to choose one; getsockname() below writes the chosen
    // port into the same structure.
    address.sin6_family = AF_INET6;
    address.sin6_addr = in6addr_any;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind", errno);
    if (::listen(fd.get(), backlog) != 0) fail("listen", errno);
    socklen_t length = sizeof address;
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&address), &length);
    return StreamListener(std::move(fd), ntohs(address.sin6_port));
}

std::string StreamSocket::peerAddress() const {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (!fd_ || ::getpeername(fd_.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        return ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text) ? text : "";
    }
    if (address.ss_family != AF_INET6) return {};
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    // IPv4 peers of the dual-stack listener appear as mapped IPv6 addresses. The IPv4 part is the
    // last 4 of the 16 bytes, hence the offset of 12.
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {
        return ::inet_ntop(AF_INET, v6.sin6_addr.s6_addr + 12, text, sizeof text) ? text : "";
    }
    return ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text) ? text : "";
}

std::optional<StreamSocket> StreamListener::accept() {
    for (;;) {
        // The close-on-exec flag is not inherited from the listener, so it is requested for each
        // accepted socket.
        const int fd = ::accept4(fd_.get(), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            configureStream(fd);
            return StreamSocket(posix::FileDescriptor(fd));
        }
        switch (errno) {
        // Interrupted, or a queued connection that failed before it was
        // taken (accept(2) passes such network errors on): the next one.
        case EINTR: case ECONNABORTED: case EPROTO: case ENETDOWN: case ENOPROTOOPT: case EHOSTDOWN:
        case ENONET: case EHOSTUNREACH: case EOPNOTSUPP: case ENETUNREACH: case EPERM:
            // Continues the outer loop, not the switch, and so calls accept4 again.
            continue;
        case EINVAL: case EBADF: return std::nullopt; // shut down
        // Not retried here: the connection stays queued, so looping would spin until descriptors
        // or memory are freed.
        case EMFILE: case ENFILE: case ENOBUFS: case ENOMEM:
            throw StreamAcceptExhausted(std::string("accept: ") + std::strerror(errno));
        default: fail("accept", errno);
        }
    }
}

void StreamListener::shutdown() noexcept {
    // Wakes a thread blocked in accept(), which then sees EINVAL and returns none.
    if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

} // namespace platform::mdns

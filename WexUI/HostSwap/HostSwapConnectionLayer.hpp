#pragma once

// The TCP connections of one Host Swap service (the pairing manager's, the
// channel's): a dual-stack listener announced as a service of the registry,
// outbound dials, length-prefixed frames (HostSwapPairingFrameReader) read
// on a thread per connection, limits on inbound connections, time-outs and
// the log of refused connections (HostSwapRefusalLog). What the frames say
// is the owner's: it hears each connection's frames and its end, and says
// when a connection holds something worth keeping (settle()).
//
// Limits, applied as each connection is accepted: a number per address and
// in all. Over one, the oldest inbound connection there that is not settled
// gives way (displaced, so silent connections never keep a peer out); when
// every one there is settled, the new connection is closed at once. A
// displaced connection's descriptor closes when its reading thread ends;
// while 1.5 × the total are still held, new ones wait in the listener's
// queue (backlog 1,024). So a flood holds no more descriptors than that.
//
// Accepting never ends while started: out of descriptors or memory
// (EMFILE, ENFILE), it pauses (0.1 s, doubling up to 1 s, real time) and
// goes on; a listener that fails otherwise is made anew once, on a new port
// announced in place of the old. When that fails too, the announcement is
// withdrawn and `listeningFailed` says why.
//
// GUARANTEES
// - Everything runs on the queue given (the owner's), which every method
//   but joinThreads() must be called on; events run there, one at a time.
//   Each connection's frames come in order, then its end, once.
// - Every connection ends through close() (the owner's, a time-out, the
//   other end, a refused frame) and `closed` is called then, except at
//   stop(), which ends them all without events.
// - An inbound connection that ends before it settled, or any connection
//   closed as refused, leaves one line in the refusal log.
// - Time-outs run on the queue's clock; the pause of accepting on real time.
//
//   HostSwapConnectionLayer layer(queue, logger, {.perAddress = 4, .total = 16});
//   layer.events.frame = [](int id, const WexBase::Data& frame) { ... };
//   layer.start(registry, {instanceName, "_wexlo-hostswap._tcp", 0, txt});
//   const int id = layer.dial(endpoints, std::chrono::seconds(5), "The other computer could not be reached in time.");
//   ...
//   layer.stop();           // on the queue
//   layer.joinThreads();    // off the queue

#include "platform/dispatch/Clock.hpp"
#include "WexBase/Data.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::dispatch {
class DispatchQueue;
}
namespace platform::mdns {
class ServiceRegistry;
struct ServiceAnnouncement;
struct ServiceEndpoint;
} // namespace platform::mdns
namespace WexFoundation {
class DiskLog;
}

namespace WexUI {

class HostSwapConnectionLayer {
public:
    struct Limits {
        std::size_t perAddress = 4;
        std::size_t total = 16;
    };
    struct Events {
        // An inbound connection within the limits.
        std::function<void(int id)> accepted{};
        // An outbound dial that reached the other computer.
        std::function<void(int id)> connected{};
        std::function<void(int id, const WexBase::Data& frame)> frame{};
        std::function<void(int id, const std::string& why)> closed{};
        // Listening failed for good; the announcement is withdrawn.
        std::function<void(const std::string& error)> listeningFailed{};
    };

    // The log (the owner's) must outlive the layer.
    HostSwapConnectionLayer(const platform::dispatch::DispatchQueue& queue, const WexFoundation::DiskLog& log, Limits limits);
    ~HostSwapConnectionLayer();
    HostSwapConnectionLayer(const HostSwapConnectionLayer&) = delete;
    HostSwapConnectionLayer& operator=(const HostSwapConnectionLayer&) = delete;

    // Set before start().
    Events events;

    // Listens and announces the service on the listener's port (the
    // announcement's own port is ignored). Throws ServiceRegistryError when
    // it cannot listen or publish, and is then stopped.
    void start(const std::shared_ptr<platform::mdns::ServiceRegistry>& registry, platform::mdns::ServiceAnnouncement announcement);
    // Withdraws the announcement, closes the listener and every connection
    // (no events); start() may follow.
    void stop();
    // Joins the threads of connections that ended; off the queue.
    void joinThreads();
    // The listener's port while started, else 0.
    std::uint16_t port() const;

    // Dials the endpoints in turn; the connection closes with `why` unless
    // one answers within `timeout`, and with the last failure when none does.
    int dial(std::vector<platform::mdns::ServiceEndpoint> endpoints, platform::dispatch::Clock::Duration timeout,
             std::string why);
    // Closes the connection after `timeout` with `why` (replaces an earlier deadline).
    void arm(int id, platform::dispatch::Clock::Duration timeout, std::string why);
    // Closes the connection once no frame came for `timeout` (replaces a deadline).
    void closeWhenSilent(int id, platform::dispatch::Clock::Duration timeout, std::string why);
    // The connection holds something: never displaced, no refusal when it ends.
    void settle(int id);
    // Writes a frame; false (and the connection ends) when it cannot.
    bool write(int id, const WexBase::Data& frame);
    // Ends the connection; `refused` logs it as refused whatever its state.
    void close(int id, const std::string& why, bool refused = false);
    bool contains(int id) const;
    // The other end's IP address ("" before an outbound one connected).
    std::string address(int id) const;

    // An event that calls the owner's member function while the owner lives.
    template <class Owner, class... A>
    static std::function<void(A...)> forwarding(std::weak_ptr<Owner> owner, void (Owner::*member)(A...)) {
        return [owner = std::move(owner), member](A... arguments) {
            if (const auto self = owner.lock()) (self.get()->*member)(arguments...);
        };
    }

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

} // namespace WexUI

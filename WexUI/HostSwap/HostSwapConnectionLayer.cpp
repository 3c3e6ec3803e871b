/*
 * Accepts and dials TCP connections, reads frames from them on worker threads and reports what
 * happens to the owner on a single queue. Worker threads do only the blocking work (accepting,
 * connecting, reading) and hand each result to the queue, where the connection table and the
 * listener are changed without locks. They and the timers refer to the shared Core weakly and to
 * connections by id, so a result that arrives late finds nothing and is dropped. Connections leave
 * the table through Core::close(), which reports the end, or through stop(), which reports
 * nothing. Threads are joined off the queue, since they may be waiting for it.
 */
#include "WexUI/HostSwap/HostSwapConnectionLayer.hpp"

#include "WexUI/HostSwap/HostSwapPairingFrameReader.hpp"
#include "WexUI/HostSwap/HostSwapRefusalLog.hpp"
#include "WexUI/HostSwap/HostSwapWorkerThreads.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/mdns/LocalNetworkSocket.hpp"
#include "platform/mdns/ServiceRegistry.hpp"

#include <atomic>
#include <map>
#include <stop_token>

namespace WexUI {

namespace {

using platform::mdns::ServiceRegistryError;
using platform::mdns::StreamListener;
using platform::mdns::StreamSocket;

// Successive pauses are 100, 200, 400 and 800 ms, then 1 s each, until an accept succeeds.
constexpr auto kFirstAcceptPause = std::chrono::milliseconds(100);
constexpr auto kLongestAcceptPause = std::chrono::seconds(1);
constexpr auto kHeldWait = std::chrono::milliseconds(5);

// One connection, inbound or outbound, changed on the queue only. An outbound link exists from the
// moment it is dialled, with an unconnected socket and an empty address until connected() fills
// them in.
struct Link {
    int id = 0;
    bool inbound = false;
    bool settled = false;
    std::string address;
    std::shared_ptr<StreamSocket> socket = std::make_shared<StreamSocket>();
    std::stop_source connectStop;
    // Starts as an item that does nothing, so it can be cancelled before any time-out is set.
    platform::dispatch::WorkItem deadline{[] {}};
    platform::dispatch::Clock::TimePoint lastFrame{};
};

} // namespace

struct HostSwapConnectionLayer::Core : std::enable_shared_from_this<HostSwapConnectionLayer::Core> {
    platform::dispatch::DispatchQueue queue;
    const WexFoundation::DiskLog& log;
    Limits limits;
    HostSwapWorkerThreads workers;

    // ---- On the queue ----
    Events events;
    HostSwapRefusalLog refusals;
    bool started = false;
    std::shared_ptr<platform::mdns::ServiceRegistry> registry;
    platform::mdns::ServiceAnnouncement announcement;
    std::shared_ptr<StreamListener> listener;
    std::stop_source accepting; // ends the accepting thread's pause
    // Cleared only by start(), not by a successful second listen(): one start() allows one
    // replacement listener.
    bool madeAnew = false; // the listener failed once already
    WexBase::Cancellable publication;
    // Ordered by id, and ids only grow, so iteration runs from the oldest connection to the
    // newest. makeRoom() relies on this.
    std::map<int, std::shared_ptr<Link>> links;
    int nextID = 1;

    // ---- Any thread ----
    // The descriptors of the connections alive, closed ones included until
    // their reading threads let go of them.
    const std::shared_ptr<std::atomic<std::size_t>> held = std::make_shared<std::atomic<std::size_t>>(0);

    // A socket counted in `held` while it lives.
    std::shared_ptr<StreamSocket> hold(StreamSocket stream) const {
        // The deleter lowers the count only after the socket is deleted, so `held` does not drop
        // early. It shares ownership of the counter because a reading thread may release the last
        // reference after Core is gone.
        ++*held;
        return {new StreamSocket(std::move(stream)), [held = held](StreamSocket* socket) {
                    delete socket;
                    --*held;
                }};
    }
    // Descriptors a flood may hold at once: displaced connections close
    // only as their threads end, which a loaded machine may delay.
    std::size_t heldLimit() const { return limits.total + limits.total / 2; }

    Core(const platform::dispatch::DispatchQueue& queue, const WexFoundation::DiskLog& log, Limits limits)
        : queue(queue), log(log), limits(limits), refusals(log, queue.clock()) {}

    // Runs work on the queue while the layer lives; false when it is gone.
    template <class F>
    static bool syncOn(const std::weak_ptr<Core>& weak, F&& work) {
        // The strong reference keeps Core alive while the calling thread waits. Because the call
        // waits, work may capture the caller's locals by reference.
        const auto core = weak.lock();
        if (!core) return false;
        try {
            core->queue.sync([&] { work(*core); });
            return true;
        } catch (const platform::dispatch::QueueStoppedError&) {
            return false;
        }
    }
    template <class F>
    static void post(const std::weak_ptr<Core>& weak, F work) {
        // Does not wait, so work has to own what it captures. Core is looked up again when the
        // work runs, and queued work does not keep it alive.
        if (const auto core = weak.lock()) core->queue.async([weak, work = std::move(work)]() mutable {
            if (const auto core = weak.lock()) work(*core);
        });
    }

    std::shared_ptr<Link> find(int id) const {
        const auto found = links.find(id);
        return found == links.end() ? nullptr : found->second;
    }

    // ---- Listening ----
    void listen() {
        // May throw after the accepting thread has started, when publishing fails. Both callers
        // then clean up: start() through stop(), listenerFailed() through endListener().
        listener = std::make_shared<StreamListener>(StreamListener::listenDualStack());
        // A stop source stays stopped once requested, so each listener needs a new one; otherwise
        // the new thread would give up at its first pause.
        accepting = {};
        // The thread shares ownership of the listener, which therefore outlives the reset in
        // endListener() for as long as the loop uses it.
        workers.spawn([weak = weak_from_this(), listener = listener, stop = accepting.get_token(), held = held, most = heldLimit()] {
            acceptLoop(weak, *listener, stop, *held, most);
        });
        // The port is known only once the listener exists, and has to be set before publish()
        // announces it.
        announcement.port = listener->port();
        publication = registry->publish(announcement);
    }

    void endListener() {
        // The announcement goes first, so that it does not point at a closed port. The accepting
        // thread may be pausing or blocked in accept(), hence both the stop request and the
        // shutdown. May run again after the listener is gone, as happens when a second listen()
        // fails.
        publication.cancel();
        accepting.request_stop();
        if (listener) listener->shutdown();
        listener.reset();
    }

    static void acceptLoop(const std::weak_ptr<Core>& weak, StreamListener& listener, const std::stop_token& stop,
                           const std::atomic<std::size_t>& held, std::size_t most) {
        auto wait = std::chrono::milliseconds(kFirstAcceptPause);
        std::size_t pauses = 0;
        // `held` counts dialled sockets as well as accepted ones. With a total of 16 the loop
        // waits at 24 held and goes on once one is released.
        for (;;) {
            // While displaced connections still hold their descriptors, new
            // ones wait in the listener's queue.
            while (held >= most)
                if (!platform::dispatch::Clock::steady().sleepFor(kHeldWait, stop)) return;
            std::optional<StreamSocket> stream;
            try {
                stream = listener.accept();
            } catch (const platform::mdns::StreamAcceptExhausted& error) {
                // Only the first pause of a row is logged; the line after recovery gives their
                // number.
                if (pauses++ == 0) if (const auto core = weak.lock()) core->log.warningLog("Accepting paused: " + error.errorDescription());
                if (!platform::dispatch::Clock::steady().sleepFor(wait, stop)) return;
                wait = std::min<std::chrono::milliseconds>(wait * 2, kLongestAcceptPause);
                continue;
            } catch (const ServiceRegistryError& error) {
                // The thread ends after posting this. If the listener is replaced, listen() starts
                // another thread for the new one.
                post(weak, [error, failed = &listener](Core& core) { core.listenerFailed(failed, error.errorDescription()); });
                return;
            }
            if (!stream) return; // stopped
            if (pauses > 0) {
                if (const auto core = weak.lock()) core->log.log("Accepting again after " + std::to_string(pauses) + " pauses");
                pauses = 0;
                wait = kFirstAcceptPause;
            }
            // Admitted before the next accept: no connection waits beyond the limits.
            if (!syncOn(weak, [&](Core& core) { core.admit(std::move(*stream)); })) return;
        }
    }

    // `failed` is only compared: a listener replaced meanwhile is not this one.
    void listenerFailed(const StreamListener* failed, const std::string& error) {
        // Also drops a failure that was queued before stop() and runs after it.
        if (!started || listener.get() != failed) return;
        log.errorLog("Listener failed: " + error);
        endListener();
        if (!madeAnew) {
            madeAnew = true;
            try {
                listen();
                log.log("Listening anew on port " + std::to_string(announcement.port));
                return;
            } catch (const ServiceRegistryError& again) {
                // Falls through to the withdrawal below. This second error is only logged; the
                // event carries the one that ended the first listener.
                log.errorLog("Cannot listen: " + again.errorDescription());
                endListener();
            }
        }
        log.errorLog("The announcement is withdrawn: this computer cannot be reached");
        if (events.listeningFailed) events.listeningFailed(error);
    }

    void admit(StreamSocket stream) {
        // An early return drops the stream, which is owned by this call. The stream may have been
        // accepted just before stop().
        if (!started) return;
        const auto address = stream.peerAddress();
        if (address.empty()) return;
        if (!makeRoom(address)) return refusals.refused(address, "Too many connections.");
        auto link = add(true);
        link->address = address;
        link->socket = hold(std::move(stream));
        // Reading starts before the event, yet no frame can overtake it: the reading thread
        // delivers through this queue, which is still busy here.
        read(*link);
        if (events.accepted) events.accepted(link->id);
    }

    // Whether one more inbound connection from the address fits, after
    // displacing the oldest unsettled one over a limit.
    bool makeRoom(const std::string& address) {
        // Outbound connections count towards neither limit. With 4 per address and 16 in all, a
        // fifth connection from one address displaces that address's oldest unsettled one, even if
        // older unsettled ones exist elsewhere. If all four are settled it is turned away.
        std::vector<int> all, fromAddress, unsettledAll, unsettledFromAddress;
        for (const auto& [id, link] : links) {
            if (!link->inbound) continue;
            all.push_back(id);
            if (!link->settled) unsettledAll.push_back(id);
            if (link->address != address) continue;
            fromAddress.push_back(id);
            if (!link->settled) unsettledFromAddress.push_back(id);
        }
        const auto displace = [&](const std::vector<int>& candidates) {
            if (candidates.empty()) return false;
            // Runs after the loop over `links` has finished, because close() erases from that map.
            close(candidates.front(), "Displaced by a newer connection.", true);
            return true;
        };
        // Comes before the total: displacing one here also lowers the overall count by one, so a
        // single displacement keeps both limits.
        if (fromAddress.size() >= limits.perAddress) return displace(unsettledFromAddress);
        if (all.size() >= limits.total) return displace(unsettledAll);
        return true;
    }

    // ---- Connections ----
    std::shared_ptr<Link> add(bool inbound) {
        auto link = std::make_shared<Link>();
        // stop() does not reset the counter, so work still queued for an old connection cannot
        // reach a new one after a restart.
        link->id = nextID++;
        link->inbound = inbound;
        link->lastFrame = queue.clock().now();
        links.emplace(link->id, link);
        return link;
    }

    // Reads frames on a thread of the connection's own, each handed to the
    // queue and waited for: an idle queue runs it on this thread.
    void read(const Link& link) {
        // The thread holds the socket itself, so the descriptor stays open, and counted, until
        // this function ends, even if the link is erased earlier.
        workers.spawn([weak = weak_from_this(), socket = link.socket, id = link.id] {
            HostSwapPairingFrameReader reader;
            std::string ending = "The other computer closed the connection.";
            bool refused = false;
            try {
                std::uint8_t buffer[4096];
                while (const auto count = socket->read(buffer, sizeof buffer)) {
                    reader.append(buffer, count);
                    // One read may complete several frames or none, so the reader is emptied
                    // before the next read. Waiting for each delivery keeps the frames in order
                    // and holds back a sender that is faster than the owner.
                    while (auto frame = reader.nextFrame())
                        if (!syncOn(weak, [&](Core& core) { core.delivered(id, *frame); })) return;
                }
                if (reader.hasPartialFrame()) ending = "The other computer closed the connection within a frame.";
            } catch (const HostSwapPairingWireError& error) {
                // A malformed frame counts as a refusal and is logged even for a settled
                // connection, unlike an ordinary read error.
                ending = error.what();
                refused = true;
            } catch (const std::exception& error) {
                ending = error.what();
            }
            // Queued after each frame was delivered, so the end comes last. If this side closed
            // the connection, the id is already gone and nothing more is reported.
            post(weak, [id, ending, refused](Core& core) { core.close(id, ending, refused); });
        });
    }

    void delivered(int id, const WexBase::Data& frame) {
        const auto link = find(id);
        // Frames read before a close but delivered after it are dropped here.
        if (!link) return;
        link->lastFrame = queue.clock().now();
        if (events.frame) events.frame(id, frame);
    }

    void connected(int id, const std::shared_ptr<StreamSocket>& socket) {
        const auto link = find(id);
        if (!link) return socket->shutdown(); // timed out or stopped meanwhile
        // Replaces the unconnected placeholder, so that write() and end() act on the real
        // connection.
        link->socket = socket;
        link->address = socket->peerAddress();
        read(*link);
        if (events.connected) events.connected(id);
    }

    void arm(Link& link, platform::dispatch::Clock::Duration timeout, std::string why) {
        // A link has one deadline, shared by dial(), arm() and closeWhenSilent(): setting a new
        // one cancels the last.
        link.deadline.cancel();
        link.deadline = queue.asyncAfter(timeout, [weak = weak_from_this(), id = link.id, why = std::move(why)] {
            if (const auto core = weak.lock()) core->close(id, why, false);
        });
    }

    // A frame only notes its time: the check, when due, waits on for the
    // rest, so frames never touch the timers.
    void checkSilence(Link& link, platform::dispatch::Clock::Duration timeout, platform::dispatch::Clock::Duration after,
                      std::string why) {
        link.deadline.cancel();
        link.deadline = queue.asyncAfter(after, [weak = weak_from_this(), id = link.id, timeout, why = std::move(why)] {
            const auto core = weak.lock();
            const auto link = core ? core->find(id) : nullptr;
            if (!link) return;
            // With a 30 s time-out and the last frame at 20 s, the check at 30 s finds 10 s of
            // silence and sets the next for 20 s later, at 50 s. The remainder is positive, since
            // longer silence has returned above.
            const auto silentFor = core->queue.clock().now() - link->lastFrame;
            if (silentFor >= timeout) return core->close(id, why, false);
            core->checkSilence(*link, timeout, timeout - silentFor, why);
        });
    }

    static void end(Link& link) {
        // Covers each stage a link can be in: waiting for a time-out, still connecting, or blocked
        // in a read. The shutdown wakes the reading thread, which then lets go of the descriptor.
        link.deadline.cancel();
        link.connectStop.request_stop();
        link.socket->shutdown();
    }

    void close(int id, const std::string& why, bool refused) {
        // The local pointer keeps the link alive past the erase.
        const auto link = find(id);
        if (!link) return;
        // Erased before the event, so an owner that calls close() again from `closed` finds
        // nothing and the end is reported once.
        links.erase(id);
        end(*link);
        // A dial that times out or fails is not a refusal and leaves no line here. The address is
        // empty for an outbound link closed before it connected.
        if (refused || (link->inbound && !link->settled)) refusals.refused(link->address.empty() ? "an unknown address" : link->address, why);
        if (events.closed) events.closed(id, why);
    }

    void stop() {
        // Cleared first, so accepted connections and listener failures still queued are ignored
        // when they run.
        started = false;
        endListener();
        registry.reset();
        for (auto& [id, link] : links) end(*link);
        links.clear();
    }
};

HostSwapConnectionLayer::HostSwapConnectionLayer(const platform::dispatch::DispatchQueue& queue, const WexFoundation::DiskLog& log,
                                                 Limits limits)
    : core_(std::make_shared<Core>(queue, log, limits)) {}

HostSwapConnectionLayer::~HostSwapConnectionLayer() {
    // Owners stop on their queue first; this ends whatever is left.
    if (core_->queue.isCurrent()) {
        // Does not join: a reading thread may be waiting for this very queue, and joining it from
        // here would never end.
        core_->stop();
        return;
    }
    try {
        core_->queue.sync([&] { core_->stop(); });
    } catch (const platform::dispatch::QueueStoppedError&) {
        // With the queue stopped, nothing else runs on it, so the state can be changed from this
        // thread.
        core_->stop(); // no queue runs any more
    }
    core_->workers.joinAll();
}

void HostSwapConnectionLayer::start(const std::shared_ptr<platform::mdns::ServiceRegistry>& registry,
                                    platform::mdns::ServiceAnnouncement announcement) {
    auto& core = *core_;
    if (core.started) return;
    // Copied, so changes to `events` while started take effect only at the next start().
    core.events = events;
    core.started = true;
    core.madeAnew = false;
    core.registry = registry;
    core.announcement = std::move(announcement);
    try {
        core.listen();
    } catch (...) {
        // Undoes whatever listen() had finished, including an accepting thread already running, so
        // start() can be tried again.
        core.stop();
        throw;
    }
}

void HostSwapConnectionLayer::stop() {
    core_->stop();
}

void HostSwapConnectionLayer::joinThreads() {
    // Covers the accepting and dialling threads as well as the reading ones. Any of them may be
    // waiting for the queue, so calling this on the queue could block for good.
    core_->workers.joinAll();
}

std::uint16_t HostSwapConnectionLayer::port() const {
    // Also 0 after listening has failed for good, although connections already open go on.
    return core_->listener ? core_->announcement.port : 0;
}

int HostSwapConnectionLayer::dial(std::vector<platform::mdns::ServiceEndpoint> endpoints, platform::dispatch::Clock::Duration timeout,
                                  std::string why) {
    auto& core = *core_;
    const auto link = core.add(false);
    // One deadline covers the whole list of endpoints, not each attempt. When it fires, close()
    // requests connectStop, which the connect attempts watch.
    core.arm(*link, timeout, std::move(why));
    core.workers.spawn([weak = std::weak_ptr<Core>(core_), endpoints = std::move(endpoints), stop = link->connectStop.get_token(),
                        id = link->id] {
        std::string failure = "The other computer could not be reached.";
        for (const auto& endpoint : endpoints) {
            try {
                auto stream = StreamSocket::connect(endpoint, stop);
                const auto core = weak.lock();
                if (!core) return;
                // Counted before it reaches the queue. If the layer ends first, the queued work is
                // dropped and releases the socket.
                auto socket = core->hold(std::move(stream));
                core->queue.async([weak, id, socket] {
                    if (const auto core = weak.lock()) core->connected(id, socket);
                });
                return;
            } catch (const ServiceRegistryError& error) {
                // Overwritten by each failure, so the last endpoint's is reported; an empty list
                // reports the general text above.
                failure = error.errorDescription();
            }
        }
        Core::post(weak, [id, failure](Core& core) { core.close(id, failure, false); });
    });
    return link->id;
}

void HostSwapConnectionLayer::arm(int id, platform::dispatch::Clock::Duration timeout, std::string why) {
    if (const auto link = core_->find(id)) core_->arm(*link, timeout, std::move(why));
}

void HostSwapConnectionLayer::closeWhenSilent(int id, platform::dispatch::Clock::Duration timeout, std::string why) {
    if (const auto link = core_->find(id)) {
        // Silence is measured from this call, not from an earlier frame, so the connection gets
        // the full time-out from now.
        link->lastFrame = core_->queue.clock().now();
        core_->checkSilence(*link, timeout, timeout, std::move(why));
    }
}

void HostSwapConnectionLayer::settle(int id) {
    if (const auto link = core_->find(id)) link->settled = true;
}

bool HostSwapConnectionLayer::write(int id, const WexBase::Data& frame) {
    const auto link = core_->find(id);
    if (!link) return false;
    try {
        // Expects bytes already framed, such as sealedFrame() returns; no length is added here. It
        // writes on the calling queue, so a slow write holds up the owner's other work.
        link->socket->writeAll(frame);
        return true;
    } catch (const std::exception&) {
        // The reading thread sees the broken connection and closes it.
        link->socket->shutdown();
        // The link stays in the table until the reading thread's close() runs, so contains() may
        // still be true just after a failed write.
        return false;
    }
}

void HostSwapConnectionLayer::close(int id, const std::string& why, bool refused) {
    core_->close(id, why, refused);
}

bool HostSwapConnectionLayer::contains(int id) const {
    return core_->links.contains(id);
}

std::string HostSwapConnectionLayer::address(int id) const {
    const auto link = core_->find(id);
    return link ? link->address : std::string();
}

} // namespace WexUI

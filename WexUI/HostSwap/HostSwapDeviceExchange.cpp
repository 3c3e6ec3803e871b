/*
 * Mirrors peripherals between this computer and its paired peers. Outgoing, a store change reaches
 * localChanged, which compares it with the shared map and queues an event for the peers, while a
 * newly connected peer gets the whole map as a snapshot. Incoming, received() turns a peer's
 * snapshot or event into store events, using the remoteOwners map to tell whose device each id is.
 * One lock guards both maps and the active flag, and it is released before the store is written or
 * the channel used. Until activate() and after invalidate(), changes and messages have no effect.
 */
#include "WexUI/HostSwap/HostSwapDeviceExchange.hpp"

#include "WexUI/HostSwap/HostSwapChannel.hpp"
#include "WexCore/Feeds/LiveDevicesStore.hpp"
#include "WexCore/Preferences/CoreDiskLog.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>
#include <stdexcept>

namespace WexUI {

namespace {

using WexCore::HostSwapDeviceEvent;
using WexCore::HostSwapDeviceRepresentation;
using WexCore::HostSwapTransportPayload;
using WexFoundation::Device;
using WexFoundation::DeviceKind;

// A peer shows at most this many peripherals here; the rest are dropped.
constexpr std::size_t kMaxRemoteDevicesPerPeer = 64;

const WexFoundation::DiskLog& devicesLogger() {
    static const auto log = WexCore::CoreDiskLog::hostSwap().prefixed("Devices");
    return log;
}

WexCore::DeviceFeedEvent remoteEvent(WexCore::DeviceEventKind kind, Device device) {
    return {.feed = WexCore::DeviceFeedKind::nearbyHost, .event = kind, .devices = {std::move(device)}};
}

// Only the id is filled in, and the other fields of the device keep their defaults.
WexCore::DeviceFeedEvent remoteLost(const std::string& id) {
    return remoteEvent(WexCore::DeviceEventKind::lost, Device{.id = id});
}

} // namespace

// The store observer and the queued blocks hold a raw pointer to this object, so it has to outlive
// them. That is why invalidate() cancels the observation and drains the queue before the exchange
// lets go of it.
struct HostSwapDeviceExchange::State {
    State(HostSwapChannel& channel, Options options) : channel(channel), options(std::move(options)) {}

    HostSwapChannel& channel;
    const Options options;
    const platform::dispatch::DispatchQueue sending{"HostSwapDeviceExchange"};
    WexBase::UnfairLock lock;
    // What the peers were last told of each shared device, by id.
    std::map<std::string, HostSwapDeviceRepresentation> shared WEX_GUARDED_BY(lock);
    // The peer each remote device in the store belongs to, by id.
    std::map<std::string, std::string> remoteOwners WEX_GUARDED_BY(lock);
    // Blocks are queued only under the lock and while this is true, so once invalidate() has
    // cleared it nothing can line up behind its drain.
    bool active WEX_GUARDED_BY(lock) = false;
    WexBase::Cancellable observation;

    void sendToAll(HostSwapTransportPayload payload) WEX_REQUIRES(lock) {
        // Queued under the lock, so the peers get the events in the order of the changes.
        sending.async([this, payload = std::move(payload)] {
            // The peers are read when the block runs, not when the change happened. A failed send
            // is not repeated here.
            for (const auto& peer : channel.connectedPeers())
                (void)channel.send(peer, HostSwapChannelMessage::Type::payload, payload);
        });
    }

    // Reduces a store change to the difference between what the peers were told and what holds
    // now: new, different, gone, or nothing to send.
    void localChanged(const WexCore::LiveDeviceChange& change) {
        if (change.signalOnly) return;
        const auto& device = change.device();
        // Worked out before the lock is taken, so the host id callback never runs under it. A
        // device that left the store and one that is no longer shared both end up as none.
        const auto now = change.current ? representation(*change.current, options.hostDeviceID()) : std::nullopt;
        WexBase::UnfairLockGuard guard(lock);
        if (!active) return;
        const auto before = shared.find(device.id);
        if (now && before == shared.end()) {
            shared.emplace(device.id, *now);
            sendToAll(HostSwapTransportPayload::deviceEvent(HostSwapDeviceEvent::added, *now));
        } else if (now && before->second != *now) {
            // The id is known here, since the branch above took the unknown ones. A store change
            // that leaves the representation equal sends nothing.
            before->second = *now;
            sendToAll(HostSwapTransportPayload::deviceEvent(HostSwapDeviceEvent::updated, *now));
        } else if (!now && before != shared.end()) {
            // There is no current representation to send, so the last one told goes out. This must
            // come before the erase, which invalidates the iterator.
            sendToAll(HostSwapTransportPayload::deviceEvent(HostSwapDeviceEvent::removed, before->second));
            shared.erase(before);
        }
    }

    // Applied outside the lock: the store tells its observers, localChanged among them.
    void apply(const std::vector<WexCore::DeviceFeedEvent>& events) const {
        // localChanged takes the lock itself, so a caller still holding it here could deadlock.
        for (const auto& event : events) (void)options.store->apply(event);
    }

    // Makes the list the peer's whole set. If it owned a and b and now lists b and c, the store
    // gets lost a, then found b and found c. An empty list takes out all it had.
    void snapshotFrom(const std::string& peer, const std::vector<HostSwapDeviceRepresentation>& devices) {
        std::vector<WexCore::DeviceFeedEvent> events;
        {
            WexBase::UnfairLockGuard guard(lock);
            if (!active) return;
            std::map<std::string, Device> listed;
            for (const auto& representation : devices) {
                // A computer record is skipped on its own; the rest of the snapshot still counts.
                if (representation.kind == HostSwapDeviceRepresentation::Kind::mac) continue;
                // Checked before the insert, so 64 devices fit and the next peripheral record ends
                // the loop. A device cut off here that the peer already owned counts as unlisted
                // below and is lost.
                if (listed.size() == kMaxRemoteDevicesPerPeer) {
                    devicesLogger().warningLog("Dropped the peripherals of " + peer + " over " +
                                               std::to_string(kMaxRemoteDevicesPerPeer));
                    break;
                }
                // An id listed twice takes one place, and its later record wins.
                listed.insert_or_assign(representation.id, representation.makeRemoteDevice(peer, {}));
            }
            for (auto owner = remoteOwners.begin(); owner != remoteOwners.end();) {
                if (owner->second == peer && !listed.contains(owner->first)) {
                    // The event takes its copy of the id before the erase destroys the entry.
                    events.push_back(remoteLost(owner->first));
                    owner = remoteOwners.erase(owner);
                } else {
                    ++owner;
                }
            }
            for (auto& [id, device] : listed) {
                // An id that another peer owned passes to this one, after which a removal from the
                // former owner is ignored. Devices already known are reported as found again,
                // which carries their new details.
                remoteOwners.insert_or_assign(id, peer);
                events.push_back(remoteEvent(WexCore::DeviceEventKind::found, std::move(device)));
            }
        }
        apply(events);
    }

    // Added and updated take the same path, so an update for a device not yet known here adds it.
    void eventFrom(const std::string& peer, HostSwapDeviceEvent event, const HostSwapDeviceRepresentation& representation) {
        if (representation.kind == HostSwapDeviceRepresentation::Kind::mac) {
            devicesLogger().warningLog("Dropped a device event of " + peer + " for a computer");
            return;
        }
        std::vector<WexCore::DeviceFeedEvent> events;
        {
            WexBase::UnfairLockGuard guard(lock);
            if (!active) return;
            const auto owner = remoteOwners.find(representation.id);
            if (event == HostSwapDeviceEvent::removed) {
                // Only the peer that shows a device takes it away.
                if (owner == remoteOwners.end() || owner->second != peer) return;
                remoteOwners.erase(owner);
                events.push_back(remoteLost(representation.id));
            } else {
                const auto shown = std::count_if(remoteOwners.begin(), remoteOwners.end(),
                                                 [&](const auto& entry) { return entry.second == peer; });
                // A device owned by another peer is not known for this one, so taking it over
                // counts against the limit.
                const bool known = owner != remoteOwners.end() && owner->second == peer;
                // The limit stops new ids only: a peer showing 64 devices can still update each of
                // them, but a 65th is dropped.
                if (!known && static_cast<std::size_t>(shown) >= kMaxRemoteDevicesPerPeer) {
                    devicesLogger().warningLog("Dropped a peripheral of " + peer + " over " +
                                               std::to_string(kMaxRemoteDevicesPerPeer));
                    return;
                }
                remoteOwners.insert_or_assign(representation.id, peer);
                events.push_back(remoteEvent(WexCore::DeviceEventKind::found, representation.makeRemoteDevice(peer, {})));
            }
        }
        apply(events);
    }

    // Takes the remote devices of the peer (all peers when none) out.
    void forget(const std::optional<std::string>& peer) {
        std::vector<WexCore::DeviceFeedEvent> events;
        {
            // The active flag is deliberately not tested: invalidate() calls this after clearing
            // it.
            WexBase::UnfairLockGuard guard(lock);
            for (auto owner = remoteOwners.begin(); owner != remoteOwners.end();) {
                if (!peer || owner->second == *peer) {
                    events.push_back(remoteLost(owner->first));
                    owner = remoteOwners.erase(owner);
                } else {
                    ++owner;
                }
            }
        }
        apply(events);
    }
};

bool HostSwapDeviceExchange::isShared(const Device& device) {
    // Another computer's device is never handed on to a third one.
    if (device.isFromMultiHostService()) return false;
    if (device.kind != DeviceKind::headset && device.kind != DeviceKind::accessory) return false;
    // A disconnect alone makes this false, which localChanged then sends to the peers as a
    // removal.
    return device.isConnectedToHost && !device.address.empty();
}

// make() can also yield none, and callers treat that the same as a device that is not shared.
std::optional<HostSwapDeviceRepresentation> HostSwapDeviceExchange::representation(const Device& device,
                                                                                  const std::string& hostDeviceID) {
    if (!isShared(device)) return std::nullopt;
    // The snapshot has no headset kind: a headset travels as an accessory.
    Device travelling = device;
    // Changes the copy only; the caller's device stays a headset.
    if (travelling.kind == DeviceKind::headset) travelling.kind = DeviceKind::accessory;
    return HostSwapDeviceRepresentation::make(travelling, hostDeviceID, {});
}

HostSwapDeviceExchange::HostSwapDeviceExchange(HostSwapChannel& channel, Options options)
    : state_(std::make_shared<State>(channel, std::move(options))) {
    // Read from the state because the options were moved into it. Throwing here means the
    // destructor never runs, so invalidate() is not reached without a store.
    if (!state_->options.store || !state_->options.hostDeviceID)
        throw std::invalid_argument("HostSwapDeviceExchange needs the live devices and the host id");
}

// Harmless after an explicit invalidate() or without activate(), since the call then returns at
// once.
HostSwapDeviceExchange::~HostSwapDeviceExchange() { invalidate(); }

void HostSwapDeviceExchange::activate() {
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        if (state_->active) return;
        // Set before observing, because localChanged drops whatever arrives while this is false.
        state_->active = true;
    }
    // Observing starts before the list is read; the other way round, a change between the two
    // steps would go unnoticed.
    state_->observation = state_->options.store->observe(
        [state = state_.get()](const WexCore::LiveDeviceChange& change) { state->localChanged(change); });
    // What was listed before: known as shared without telling anyone (a
    // connection's snapshot tells it), unless a change got there first.
    const auto hostID = state_->options.hostDeviceID();
    for (const auto& device : state_->options.store->allDevices()) {
        const auto now = representation(device, hostID);
        WexBase::UnfairLockGuard guard(state_->lock);
        // The lock is taken per device, so changes can come in between. An entry localChanged
        // already made is kept, as it may be newer than the list.
        if (now && !state_->shared.contains(device.id)) state_->shared.emplace(device.id, *now);
    }
}

void HostSwapDeviceExchange::invalidate() {
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        if (!state_->active) return;
        // Cleared first, so that no peer message can add devices behind the forget() below.
        state_->active = false;
    }
    state_->observation.cancel();
    // An empty synchronous block returns once the blocks queued before it have run. The lock must
    // be free here, because a queued snapshot takes it.
    state_->sending.sync([] {});
    state_->forget(std::nullopt);
}

void HostSwapDeviceExchange::peerConnected(const std::string& peerID) {
    WexBase::UnfairLockGuard guard(state_->lock);
    if (!state_->active) return;
    // On the sending queue, after the events queued so far: the snapshot is
    // what they left, and later events follow it. invalidate() waits for it.
    state_->sending.async([state = state_.get(), peerID] {
        std::vector<HostSwapDeviceRepresentation> devices;
        {
            WexBase::UnfairLockGuard guard(state->lock);
            // Tested again because invalidate() may have run since the block was queued.
            if (!state->active) return;
            // Copied so that the send runs without the lock. With nothing shared an empty snapshot
            // still goes out, which clears what the peer held from here.
            for (const auto& [id, representation] : state->shared) devices.push_back(representation);
        }
        (void)state->channel.send(peerID, HostSwapChannelMessage::Type::payload,
                                  HostSwapTransportPayload::deviceSnapshot(std::move(devices)));
    });
}

void HostSwapDeviceExchange::received(const std::string& peerID, const HostSwapChannelMessage& message) {
    if (!message.payload) return;
    // Payloads of other kinds fall through both tests without a log entry, so the channel's
    // messages can be passed in unfiltered.
    if (const auto* snapshot = std::get_if<HostSwapTransportPayload::DeviceSnapshot>(&message.payload->value())) {
        state_->snapshotFrom(peerID, snapshot->devices);
    } else if (const auto* event = std::get_if<HostSwapTransportPayload::DeviceEvent>(&message.payload->value())) {
        state_->eventFrom(peerID, event->event, event->device);
    }
}

void HostSwapDeviceExchange::forget(const std::string& peerID) { state_->forget(peerID); }

} // namespace WexUI

/*
 * Connects the classic backend to a delegate and serves requests by address. Backend events enter
 * handle(), which picks the delegate calls, and send() builds a record and queues each call on the
 * owner's queue. Fetches build the same kind of records, remember each classic peer's object path
 * and start observation of connected ones. Some operations find their device through those
 * remembered paths and so need an earlier fetch, while others search the paired peers anew. One
 * lock guards both maps and is released before the backend or the delegate is called.
 */
#include "classic-service/Peers/WexloCBClassicManagerWrapper.hpp"

#include "classic-service/Peers/AddressConversions.hpp"
#include "classic-service/Peers/ClassicPeerRecords.hpp"

#include "platform/bluetooth/classic/BluezClassicPeerBackend.hpp"
#include "platform/log/Logger.hpp"
#include "WexClassic/Subsystem.hpp"

#include <stdexcept>

namespace ClassicPeerAgent {

namespace {

using platform::bluetooth::BluezDevice;
using platform::bluetooth::DeviceChanges;
using platform::bluetooth::classic::ClassicPeerEvent;
using WexClassic::BluetoothClassicDeviceData;
using Delegate = CBClassicManagerWrapperDelegate;

const platform::log::Logger& wrapperLog() {
    static const platform::log::Logger log(WexClassic::subsystemName(), "WexloCBClassicManagerWrapper");
    return log;
}

// The address must be set, since it is dereferenced unchecked; _dataForLEPeer() tests it first.
WexBase::Data addressData(const BluezDevice& peer) {
    const auto& bytes = peer.address->bytes();
    return WexBase::Data(bytes.begin(), bytes.end());
}

// The properties a peer's observation covers: its state, name and battery.
constexpr unsigned kObservedChanges =
    DeviceChanges::connected | DeviceChanges::name | DeviceChanges::alias | DeviceChanges::batteryPercentage;

} // namespace

std::shared_ptr<WexloCBClassicManagerWrapper> WexloCBClassicManagerWrapper::initWithDelegate(
    std::weak_ptr<CBClassicManagerWrapperDelegate> delegate, platform::dispatch::DispatchQueue queue, Options options) {
    // The constructor is private, which rules out std::make_shared. Subscribing has to wait until
    // the shared pointer exists, because the callback needs a weak pointer made from it.
    std::shared_ptr<WexloCBClassicManagerWrapper> wrapper(
        new WexloCBClassicManagerWrapper(std::move(delegate), std::move(queue), std::move(options)));
    wrapper->observation_ = wrapper->backend_->observe(
        [weak = std::weak_ptr<WexloCBClassicManagerWrapper>(wrapper)](const ClassicPeerEvent& event) {
            // A strong capture would let the subscription keep its own wrapper alive. Locking here
            // holds the wrapper until handle() returns, and an event that comes after its end is
            // dropped.
            if (const auto self = weak.lock()) self->handle(event);
        });
    return wrapper;
}

WexloCBClassicManagerWrapper::WexloCBClassicManagerWrapper(std::weak_ptr<CBClassicManagerWrapperDelegate> delegate,
                                                           platform::dispatch::DispatchQueue queue, Options options)
    : delegate_(std::move(delegate)), queue_(std::move(queue)),
      backend_(std::move(options.backend)), diagnostics_(std::move(options.diagnostics)) {
    // Later code dereferences both without a check. The default Options of initWithDelegate()
    // leaves both null and therefore ends here with the exception.
    if (!backend_ || !diagnostics_) {
        throw std::invalid_argument(
            "WexloCBClassicManagerWrapper needs the classic backend and its pairing-state diagnostics");
    }
}

WexloCBClassicManagerWrapper::~WexloCBClassicManagerWrapper() { observation_.cancel(); }

std::vector<BluezDevice> WexloCBClassicManagerWrapper::_retrievePairedPeers() {
    std::vector<BluezDevice> paired;
    for (auto& peer : backend_->peers()) {
        // The class of device is what separates classic peers from LE ones here, so a paired
        // device without a class is left out.
        if (peer.paired && peer.deviceClass) paired.push_back(std::move(peer));
    }
    return paired;
}

std::optional<BluetoothClassicDeviceData> WexloCBClassicManagerWrapper::_dataForPeer(const BluezDevice& peer) {
    auto record = dataWithClassicPeer(peer, *diagnostics_);
    // The fault is logged for fetches; send() builds its records directly and skips a peer without
    // a record silently.
    if (!record) wrapperLog().fault("Failed to construct BluetoothClassicDeviceData from peer <redacted>");
    return record;
}

std::optional<BluetoothClassicDeviceData> WexloCBClassicManagerWrapper::_dataForLEPeer(const BluezDevice& peripheral) {
    if (!peripheral.address) {
        wrapperLog().fault("Failed to retrieve address for peripheral <redacted>");
        return std::nullopt;
    }
    return dataWithLEPeer(peripheral, addressData(peripheral));
}

std::vector<BluetoothClassicDeviceData> WexloCBClassicManagerWrapper::fetchClassicPeersData() {
    wrapperLog().debug("fetchClassicPeersData");
    std::vector<BluetoothClassicDeviceData> records;
    std::set<std::string> identifiers;
    std::set<WexBase::Data> addresses;
    for (const auto& peer : _retrievePairedPeers()) {
        auto record = _dataForPeer(peer);
        // insert() reports false in `second` for an address already present, so the first of two
        // peers with one address wins. The record is tested first because the insert reads from
        // it.
        if (!record || !addresses.insert(record->address).second) continue;
        identifiers.insert(record->identifier);
        {
            // The inner block ends the guard before startObservingPeer() below takes the same
            // lock.
            WexBase::UnfairLockGuard guard(lock_);
            peersByAddress_[record->address] = peer.path;
        }
        // The record is moved from here, so its address and identifier have to be used above this
        // line.
        records.push_back(std::move(*record));
        if (peer.connected) startObservingPeer(peer);
    }
    for (auto& record : fetchLEPeersDataIgnoringDevicesWithIdentifiers(identifiers)) {
        // The identifier filter misses a peripheral whose identifier differs from that of a
        // classic peer at the same address; this second test catches it. LE peripherals are not
        // added to peersByAddress_, so _peerWithAddress() doesn't find them through this fetch.
        if (addresses.insert(record.address).second) records.push_back(std::move(record));
    }
    return records;
}

std::vector<BluetoothClassicDeviceData> WexloCBClassicManagerWrapper::fetchLEPeersDataIgnoringDevicesWithIdentifiers(
    const std::set<std::string>& identifiers) {
    std::vector<BluetoothClassicDeviceData> records;
    for (const auto& peripheral : backend_->peers()) {
        if (!peripheral.connected || peripheral.deviceClass) continue;
        // A peripheral without an identifier can't be matched against the set, so it goes on to
        // _dataForLEPeer(), which decides by its address.
        if (const auto identifier = peerIdentifier(peripheral); identifier && identifiers.count(*identifier)) continue;
        if (auto record = _dataForLEPeer(peripheral)) records.push_back(std::move(*record));
    }
    return records;
}

void WexloCBClassicManagerWrapper::startObservingPeer(const BluezDevice& peer) {
    const auto identifier = peerIdentifier(peer);
    if (!identifier) return;
    WexBase::UnfairLockGuard guard(lock_);
    // try_emplace leaves an existing entry as it is, so both fetches and connection events may
    // call this again for the same peer.
    observedPeers_.try_emplace(*identifier, peer.path);
}

bool WexloCBClassicManagerWrapper::isObserved(const BluezDevice& peer) {
    const auto identifier = peerIdentifier(peer);
    if (!identifier) return false;
    WexBase::UnfairLockGuard guard(lock_);
    return observedPeers_.count(*identifier) > 0;
}

void WexloCBClassicManagerWrapper::send(void (Delegate::*call)(const BluetoothClassicDeviceData&),
                                        const BluezDevice& peer) {
    // The record is built now, on the calling thread, so the delegate sees the state that came
    // with the event, even if the queue runs the call much later.
    auto record = dataWithClassicPeer(peer, *diagnostics_);
    if (!record) return;
    // The task captures the weak delegate and the record but not `this`, so it can still run after
    // the wrapper is gone.
    queue_.async([delegate = delegate_, call, record = std::move(*record)] {
        if (const auto owner = delegate.lock()) ((*owner).*call)(record);
    });
}

void WexloCBClassicManagerWrapper::handle(const ClassicPeerEvent& event) {
    const auto& log = wrapperLog();
    // A reload is handled before event.peer is looked at. It makes no delegate call and leaves
    // both maps as they were.
    if (event.kind == ClassicPeerEvent::Kind::reloaded) {
        log.debug("The classic stack's devices were reloaded");
        return;
    }
    const auto& peer = event.peer;
    if (!peer.deviceClass) return; // LE peripherals are listed by fetches only
    switch (event.kind) {
    case ClassicPeerEvent::Kind::added:
        // A peer that appears already connected and paired causes two calls,
        // classicDeviceConnected and then classicDevicePaired.
        if (peer.connected) {
            startObservingPeer(peer);
            send(&Delegate::classicDeviceConnected, peer);
        }
        if (peer.paired) send(&Delegate::classicDevicePaired, peer);
        break;
    case ClassicPeerEvent::Kind::removed:
        // The paired flag is the one carried by the event. If pairing ended earlier, the change
        // event has already reported it, and a removal with the flag false adds no second call.
        if (peer.paired) {
            log.debug("peerUnpaired:");
            send(&Delegate::classicDeviceUnpaired, peer);
        }
        break;
    case ClassicPeerEvent::Kind::changed: {
        // This must be read before startObservingPeer() below. On a first connection it is false,
        // so the delegate gets classicDeviceConnected alone. On the following disconnection it is
        // true, so classicDeviceDisconnected is followed by classicDeviceAttributesChanged.
        const bool observed = isObserved(peer);
        if (event.changes.contains(DeviceChanges::paired)) {
            log.debug(peer.paired ? "peerPaired:" : "peerUnpaired:");
            send(peer.paired ? &Delegate::classicDevicePaired : &Delegate::classicDeviceUnpaired, peer);
        }
        if (event.changes.contains(DeviceChanges::connected)) {
            if (peer.connected) {
                startObservingPeer(peer);
                log.debug("peerConnected:error:");
                send(&Delegate::classicDeviceConnected, peer);
            } else {
                log.debug("peerDisconnected:withError:");
                send(&Delegate::classicDeviceDisconnected, peer);
            }
        }
        // Pairing is not in the mask, so a change of pairing alone ends with the paired or
        // unpaired call.
        if (observed && (event.changes.bits & kObservedChanges) != 0) {
            log.debug("Received callback for change on peer <redacted>");
            send(&Delegate::classicDeviceAttributesChanged, peer);
        }
        break;
    }
    // The early return has already dealt with a reload; the label keeps this kind named in the
    // switch.
    case ClassicPeerEvent::Kind::reloaded: break;
    }
}

std::optional<BluezDevice> WexloCBClassicManagerWrapper::_peerWithAddress(const WexBase::Data& address) {
    const auto wanted = exactBluetoothAddress(address);
    if (!wanted) return std::nullopt;
    std::optional<std::string> path;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // The path is copied out under the lock, so the backend can be asked after the lock is
        // released.
        if (const auto found = peersByAddress_.find(address); found != peersByAddress_.end()) path = found->second;
    }
    if (path) {
        for (auto& peer : backend_->peers()) {
            // Both path and address must match, so a remembered path that now belongs to another
            // device is not accepted. The peer returned comes from the backend's present list;
            // only the path is remembered.
            if (peer.path == *path && peer.address == wanted) return std::move(peer);
        }
    }
    // An address that no fetch has recorded also ends here, even if the backend knows the device.
    // A malformed address returned earlier without this log.
    wrapperLog().fault("Couldn't find peer with address " + bluetoothDescriptionForLogs(address));
    return std::nullopt;
}

std::optional<BluezDevice> WexloCBClassicManagerWrapper::_fetchUncachedPeerWithAddress(const WexBase::Data& address) {
    const auto wanted = exactBluetoothAddress(address);
    if (!wanted) return std::nullopt;
    // No earlier fetch is needed, but only paired classic peers are searched. For an LE or
    // unpaired device, connecting, disconnecting, reading the name and renaming all give their
    // neutral answer.
    for (auto& peer : _retrievePairedPeers()) {
        if (peer.address == wanted) return std::move(peer);
    }
    return std::nullopt;
}

bool WexloCBClassicManagerWrapper::changeListeningMode(std::uint8_t, const WexBase::Data& address) {
    // The lookup decides only which fault is logged, an unknown peer or an unavailable mode; the
    // answer is false either way.
    if (!_peerWithAddress(address)) return false;
    wrapperLog().fault("setListeningMode: unavailable");
    return false;
}

std::uint8_t WexloCBClassicManagerWrapper::listeningModeForDeviceWithAddress(const WexBase::Data& address) {
    if (!_peerWithAddress(address)) return 0;
    wrapperLog().fault("listeningMode unavailable");
    return 0;
}

std::uint8_t WexloCBClassicManagerWrapper::smartRoutingModeForDeviceWithAddress(const WexBase::Data&) {
    return 0; // BlueZ has no smart-routing property
}

std::uint8_t WexloCBClassicManagerWrapper::setSmartRoutingMode(std::uint8_t, const WexBase::Data&) {
    return 0; // nothing to write it to
}

bool WexloCBClassicManagerWrapper::connectDeviceWithAddress(const WexBase::Data& address) {
    wrapperLog().debug("connectDeviceWithAddress: " + bluetoothDescriptionForLogs(address));
    const auto peer = _fetchUncachedPeerWithAddress(address);
    return peer && backend_->connect(peer->path);
}

bool WexloCBClassicManagerWrapper::closeConnectionForDeviceWithAddress(const WexBase::Data& address) {
    wrapperLog().debug("closeConnectionForDeviceWithAddress: " + bluetoothDescriptionForLogs(address));
    const auto peer = _fetchUncachedPeerWithAddress(address);
    // The connected flag is not tested, so a disconnect is requested for a paired peer that is not
    // connected too. Without a peer, the && stops before the backend is called.
    return peer && backend_->disconnect(peer->path);
}

std::optional<std::string> WexloCBClassicManagerWrapper::fetchNameForDeviceWithAddress(const WexBase::Data& address) {
    const auto peer = _fetchUncachedPeerWithAddress(address);
    if (!peer) return std::nullopt;
    return peerName(*peer);
}

bool WexloCBClassicManagerWrapper::setName(const std::string& name, const WexBase::Data& address) {
    const auto& log = wrapperLog();
    const auto peer = _fetchUncachedPeerWithAddress(address);
    if (!peer) {
        log.error("Couldn't find peer for name update at " + bluetoothDescriptionForLogs(address));
        return false;
    }
    // A disconnected peer is refused without a log entry and before the name is examined.
    if (!peer->connected) return false;
    const auto accepted = acceptableName(name);
    if (!accepted) {
        log.error("Refused name update at " + bluetoothDescriptionForLogs(address) +
                  ": not UTF-8 or longer than 248 bytes");
        return false;
    }
    // What is sent is the text acceptableName() returned, not the caller's original. A false from
    // the backend ends here, so the log line below stands for requests it accepted.
    if (!backend_->setAlias(peer->path, *accepted)) return false;
    log.debug("Requested name update for peer " + bluetoothDescriptionForLogs(address));
    return true;
}

std::optional<BluetoothClassicDeviceData> WexloCBClassicManagerWrapper::fetchDeviceWithAddress(
    const WexBase::Data& address) {
    // Goes by the remembered path, so call fetchClassicPeersData() before expecting an answer for
    // a device.
    const auto peer = _peerWithAddress(address);
    if (!peer) return std::nullopt;
    return _dataForPeer(*peer);
}

std::optional<BluetoothClassicDeviceData> WexloCBClassicManagerWrapper::deviceDataForDevice(
    const IOBluetoothDevice& device) {
    // Uses the copy inside `device` without asking the backend, so the record is only as recent as
    // that copy.
    return dataWithClassicPeer(device.peer(), *diagnostics_);
}

} // namespace ClassicPeerAgent

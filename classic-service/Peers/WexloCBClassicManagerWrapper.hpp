#pragma once

// The classic service's view of the classic stack: it lists the paired
// classic peers and the connected LE peripherals as records, follows the
// peers' connection, pairing and property changes for its delegate, and
// performs the per-address requests (connect, disconnect, rename; listening
// mode and smart routing, which BlueZ cannot reach and answer neutrally).
//
// GUARANTEES
// - Delegate calls run on the owner's queue, in the order the stack made the
//   changes; a delegate that is gone is skipped. Only classic peers (devices
//   with a class of device) cause delegate calls.
// - A peer is observed from the first fetch that sees it connected, or from
//   its connection; from then on a change of its connection, name or battery
//   also reaches classicDeviceAttributesChanged. Observation never ends.
// - Every per-address operation takes exactly six bytes of address; any
//   other length gets the operation's neutral answer (false, 0 or none).
// - Requests are sent without waiting for the stack: true means requested;
//   the outcome arrives as a connection or pairing change.
// - Fetches and requests run on the caller's thread and never block on the
//   bus; any thread may call.
//
//   auto wrapper = WexloCBClassicManagerWrapper::initWithDelegate(owner, ownerQueue);
//   auto records = wrapper->fetchClassicPeersData();   // classic peers first, then LE peripherals
//   wrapper->connectDeviceWithAddress(records.front().address);

#include "classic-service/Peers/CBClassicManagerWrapperDelegate.hpp"
#include "classic-service/Peers/ClassicPairingStateDiagnostics.hpp"
#include "classic-service/Peers/IOBluetoothDevice.hpp"

#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "WexBase/Cancellable.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ClassicPeerAgent {

struct WexloCBClassicManagerWrapperOptions {
    // The process's classic backend; required.
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend{};
    // Where pairing states are recorded; required.
    std::shared_ptr<ClassicPairingStateDiagnostics> diagnostics{};
};

class WexloCBClassicManagerWrapper : public std::enable_shared_from_this<WexloCBClassicManagerWrapper> {
public:
    using Options = WexloCBClassicManagerWrapperOptions;

    // Starts following the stack's changes for `delegate` (held weakly),
    // whose calls run on `queue`.
    static std::shared_ptr<WexloCBClassicManagerWrapper> initWithDelegate(
        std::weak_ptr<CBClassicManagerWrapperDelegate> delegate, platform::dispatch::DispatchQueue queue,
        Options options = {});
    ~WexloCBClassicManagerWrapper();

    // Paired classic peers, then connected LE peripherals that are not among
    // them; one record per address.
    std::vector<WexClassic::BluetoothClassicDeviceData> fetchClassicPeersData();
    std::vector<WexClassic::BluetoothClassicDeviceData> fetchLEPeersDataIgnoringDevicesWithIdentifiers(
        const std::set<std::string>& identifiers);
    void startObservingPeer(const platform::bluetooth::BluezDevice& peer);

    // True when the mode was written (never, on BlueZ).
    bool changeListeningMode(std::uint8_t mode, const WexBase::Data& address);
    std::uint8_t listeningModeForDeviceWithAddress(const WexBase::Data& address);
    std::uint8_t smartRoutingModeForDeviceWithAddress(const WexBase::Data& address);
    // The mode written, or 0 when nothing was written.
    std::uint8_t setSmartRoutingMode(std::uint8_t mode, const WexBase::Data& address);
    bool connectDeviceWithAddress(const WexBase::Data& address);
    bool closeConnectionForDeviceWithAddress(const WexBase::Data& address);
    std::optional<std::string> fetchNameForDeviceWithAddress(const WexBase::Data& address);
    // Connected peers only; the name is trimmed, and refused when it is not
    // UTF-8 or longer than 248 bytes. "" gives the device's own name back.
    bool setName(const std::string& name, const WexBase::Data& address);
    std::optional<WexClassic::BluetoothClassicDeviceData> fetchDeviceWithAddress(const WexBase::Data& address);
    std::optional<WexClassic::BluetoothClassicDeviceData> deviceDataForDevice(const IOBluetoothDevice& device);
    // The backend the wrapper's devices come from.
    const std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend>& backend() const { return backend_; }

private:
    WexloCBClassicManagerWrapper(std::weak_ptr<CBClassicManagerWrapperDelegate> delegate,
                                 platform::dispatch::DispatchQueue queue, Options options);

    std::optional<WexClassic::BluetoothClassicDeviceData> _dataForPeer(const platform::bluetooth::BluezDevice& peer);
    std::optional<WexClassic::BluetoothClassicDeviceData> _dataForLEPeer(
        const platform::bluetooth::BluezDevice& peripheral);
    std::vector<platform::bluetooth::BluezDevice> _retrievePairedPeers();
    // A peer seen by a fetch, as the stack knows it now.
    std::optional<platform::bluetooth::BluezDevice> _peerWithAddress(const WexBase::Data& address);
    // A paired classic peer, looked up afresh.
    std::optional<platform::bluetooth::BluezDevice> _fetchUncachedPeerWithAddress(const WexBase::Data& address);

    bool isObserved(const platform::bluetooth::BluezDevice& peer);
    void handle(const platform::bluetooth::classic::ClassicPeerEvent& event);
    void send(void (CBClassicManagerWrapperDelegate::*call)(const WexClassic::BluetoothClassicDeviceData&),
              const platform::bluetooth::BluezDevice& peer);

    std::weak_ptr<CBClassicManagerWrapperDelegate> delegate_;
    platform::dispatch::DispatchQueue queue_;
    std::shared_ptr<platform::bluetooth::classic::ClassicPeerBackend> backend_;
    std::shared_ptr<ClassicPairingStateDiagnostics> diagnostics_;

    WexBase::UnfairLock lock_;
    // Peer identifier → object path.
    std::map<std::string, std::string> observedPeers_ WEX_GUARDED_BY(lock_);
    // Six address bytes → object path; replaced by each fetch, never removed.
    std::map<WexBase::Data, std::string> peersByAddress_ WEX_GUARDED_BY(lock_);
    WexBase::Cancellable observation_;
};

} // namespace ClassicPeerAgent

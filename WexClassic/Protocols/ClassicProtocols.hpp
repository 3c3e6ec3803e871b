#pragma once

// The four protocols between the classic client framework and the classic
// service (ClassicPeerAgent), defined once for both ends:
//
//   ClassicPeerAgentProtocol          client → service, 18 messages (17 here: the
//                                     endpoint request is answered by the layer)
//   BluetoothClassicClientProtocol    service → every connected client, 7 pushed events
//   BluetoothPairingProtocol          client → a pairing session of the service
//                                     (with confirmPairing: the user's answer)
//   BluetoothPairingDelegateProtocol  service → the pairing client's delegate
//                                     (with the numeric comparison to confirm)
//
// Each end implements the protocol it serves; ClassicPeerAgentServer and
// ClassicPeerAgentClient carry the messages over platform/xpc. On the wire
// every message is one member named by its selector, with typed arguments:
// records in their keyed form (a dictionary), addresses as exactly six
// bytes, codes as integers within a byte, time-outs as doubles. An argument
// that does not decode as its type refuses the message (invalidArguments),
// so no class allow-list is needed. The pairing session and the delegate
// cross as endpoints (object paths of their owner's connection) and end with
// it.
//
// Replies: every reply callback must be called exactly once; a dropped one
// answers the caller with replyInvalid. Failure values as the service gives
// them: false, none, or code 0.

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexClassic/Records/BluetoothDeviceProfile.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "WexFoundation/Coding/CodableError.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexClassic {

using WexFoundation::WCBluetoothAddress;

template <class... T>
using Reply = std::function<void(T...)>;

class BluetoothPairingDelegateProtocol {
public:
    virtual ~BluetoothPairingDelegateProtocol() = default;
    virtual void bluetoothPairingFoundBLEDeviceNotReadyToPair(const BluetoothClassicDeviceData& device) = 0;
    virtual void bluetoothPairingFoundPairableDevice(const BluetoothClassicDeviceData& device) = 0;
    virtual void bluetoothPairingStartedFor(const BluetoothClassicDeviceData& device) = 0;
    virtual void bluetoothPairingFinishedFor(const BluetoothClassicDeviceData& device) = 0;
    virtual void bluetoothPairingFailedWith(const WexFoundation::CodableError& error) = 0;
    // The code the user must enter on the device; never to be logged.
    virtual void bluetoothPairingRequiresPINCodeEntryWith(const std::string& pinCode) = 0;
    // Numeric comparison: the six-digit value the device shows, for the user
    // to compare; answered with the session's confirmPairing. Never logged.
    virtual void bluetoothPairingRequiresConfirmationOf(std::uint32_t passkey) = 0;
};

// invalidateWith answers once the session is torn down: after a stopped
// pairing the service holds it back up to this long (its longest teardown
// drain), so a caller waiting for the answer allows this beyond its own
// call time-out.
inline constexpr std::chrono::seconds kPairingSessionLongestTeardown{40};

class BluetoothPairingProtocol {
public:
    virtual ~BluetoothPairingProtocol() = default;
    // The delegate stays registered until the session is invalidated.
    virtual void activateWith(std::shared_ptr<BluetoothPairingDelegateProtocol> delegate, bool enableDiscovery) = 0;
    virtual void pairDeviceWith(const WCBluetoothAddress& address) = 0;
    virtual void invalidate() = 0;
    virtual void invalidateWith(Reply<> reply) = 0;
    virtual void isValidWith(Reply<bool> reply) = 0;
    // The user's answer to the last bluetoothPairingRequiresConfirmationOf.
    virtual void confirmPairing(bool accepted) = 0;
};

class ClassicPeerAgentProtocol {
public:
    virtual ~ClassicPeerAgentProtocol() = default;
    virtual void prewarm() = 0;
    virtual void reloadDevicesWithReply(Reply<> reply) = 0;
    // The list is lent to reply for the call only: the service answers from
    // the list it keeps, without a copy.
    virtual void fetchBluetoothDevicesWith(Reply<const std::vector<BluetoothClassicDeviceData>&> reply) = 0;
    // Modes are the headset's codes: 1 normal ... 4 adaptive; 0 none.
    virtual void changeListeningModeOf(const WCBluetoothAddress& address, std::uint8_t mode, Reply<bool> reply) = 0;
    virtual void getListeningModeOf(const WCBluetoothAddress& address, Reply<std::uint8_t> reply) = 0;
    virtual void connect(const WCBluetoothAddress& address, double timeoutSeconds, Reply<bool> reply) = 0;
    virtual void disconnect(const WCBluetoothAddress& address, double timeoutSeconds, Reply<bool> reply) = 0;
    virtual void fetchAddressForDeviceWithIdentifier(const std::string& identifier,
                                                     Reply<std::optional<WCBluetoothAddress>> reply) = 0;
    virtual void isPairedDeviceWith(const WCBluetoothAddress& address, Reply<bool> reply) = 0;
    virtual void unpairDeviceWith(const WCBluetoothAddress& address, Reply<bool> reply) = 0;
    virtual void ensureDeviceReadyForHostSwapAcquireWith(const WCBluetoothAddress& address, Reply<> reply) = 0;
    virtual void setName(const std::string& name, const WCBluetoothAddress& address, Reply<bool> reply) = 0;
    virtual void fetchNameForDeviceWith(const WCBluetoothAddress& address, Reply<std::optional<std::string>> reply) = 0;
    // Codes: 1 enabled, 2 disabled; 0 none.
    virtual void getSmartRoutingModeFor(const WCBluetoothAddress& address, Reply<std::uint8_t> reply) = 0;
    virtual void setSmartRoutingModeFor(const WCBluetoothAddress& address, std::uint8_t mode, Reply<bool> reply) = 0;
    virtual void fetchDeviceProfileFor(const WCBluetoothAddress& address, bool skipCache,
                                       Reply<std::optional<BluetoothDeviceProfile>> reply) = 0;
    virtual void createPairingSessionWithRequiringProximityPairing(
        bool requiringProximityPairing, Reply<std::shared_ptr<BluetoothPairingProtocol>> reply) = 0;
};

class BluetoothClassicClientProtocol {
public:
    virtual ~BluetoothClassicClientProtocol() = default;
    virtual void deviceFoundWith(const BluetoothClassicDeviceData& device) = 0;
    virtual void deviceChangedFrom(const BluetoothClassicDeviceData& oldDevice, const BluetoothClassicDeviceData& newDevice) = 0;
    virtual void deviceLostWith(const BluetoothClassicDeviceData& device) = 0;
    virtual void deviceConnectedWith(const BluetoothClassicDeviceData& device) = 0;
    virtual void deviceDisconnectedWith(const BluetoothClassicDeviceData& device) = 0;
    virtual void devicePairedWith(const BluetoothClassicDeviceData& device) = 0;
    virtual void deviceUnpairedWith(const BluetoothClassicDeviceData& device) = 0;
};

} // namespace WexClassic

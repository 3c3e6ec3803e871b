#pragma once

// How the classic protocols' values travel (used by both ends' adapters).
// Every read throws XPCError invalidArguments when the object is not of its
// type: a record that does not decode (a number too wide for its field, a
// level that is not finite), an address that is not six bytes, a code outside
// a byte.

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "WexClassic/Records/BluetoothDeviceProfile.hpp"
#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "platform/xpc/XPCObject.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace WexClassic::wire {

using platform::xpc::XPCObject;

// The members (selectors) of the four protocols.
namespace member {
inline constexpr const char* prewarm = "prewarm";
inline constexpr const char* reloadDevices = "reloadDevicesWithReply:";
inline constexpr const char* fetchBluetoothDevices = "fetchBluetoothDevicesWith:";
inline constexpr const char* changeListeningMode = "changeListeningModeOf:to:reply:";
inline constexpr const char* getListeningMode = "getListeningModeOf:reply:";
inline constexpr const char* connect = "connect:timeout:reply:";
inline constexpr const char* disconnect = "disconnect:timeout:reply:";
inline constexpr const char* fetchAddress = "fetchAddressForDeviceWithIdentifier:reply:";
inline constexpr const char* isPaired = "isPairedDeviceWith:reply:";
inline constexpr const char* unpair = "unpairDeviceWith:reply:";
inline constexpr const char* ensureReadyForHostSwap = "ensureDeviceReadyForHostSwapAcquireWith:reply:";
inline constexpr const char* setName = "setName:forDeviceWith:reply:";
inline constexpr const char* fetchName = "fetchNameForDeviceWith:reply:";
inline constexpr const char* getServiceEndpoint = "getServiceEndpointWith:";
inline constexpr const char* getSmartRoutingMode = "getSmartRoutingModeFor:reply:";
inline constexpr const char* setSmartRoutingMode = "setSmartRoutingModeFor:to:reply:";
inline constexpr const char* fetchDeviceProfile = "fetchDeviceProfileFor:skipCache:reply:";
inline constexpr const char* createPairingSession = "createPairingSessionWithRequiringProximityPairing:with:";

inline constexpr const char* deviceFound = "deviceFoundWith:";
inline constexpr const char* deviceChanged = "deviceChangedFrom:to:";
inline constexpr const char* deviceLost = "deviceLostWith:";
inline constexpr const char* deviceConnected = "deviceConnectedWith:";
inline constexpr const char* deviceDisconnected = "deviceDisconnectedWith:";
inline constexpr const char* devicePaired = "devicePairedWith:";
inline constexpr const char* deviceUnpaired = "deviceUnpairedWith:";

inline constexpr const char* activate = "activateWith:enableDiscovery:";
inline constexpr const char* pairDevice = "pairDeviceWith:";
inline constexpr const char* invalidate = "invalidate";
inline constexpr const char* invalidateWithReply = "invalidateWith:";
inline constexpr const char* isValid = "isValidWith:";
inline constexpr const char* confirmPairing = "confirmPairing:";

inline constexpr const char* foundNotReadyToPair = "bluetoothPairingFoundBLEDeviceNotReadyToPair:";
inline constexpr const char* foundPairable = "bluetoothPairingFoundPairableDevice:";
inline constexpr const char* pairingStarted = "bluetoothPairingStartedFor:";
inline constexpr const char* pairingFinished = "bluetoothPairingFinishedFor:";
inline constexpr const char* pairingFailed = "bluetoothPairingFailedWith:";
inline constexpr const char* requiresPINCode = "bluetoothPairingRequiresPINCodeEntryWith:";
inline constexpr const char* requiresConfirmation = "bluetoothPairingRequiresConfirmationOf:";
} // namespace member

XPCObject device(const BluetoothClassicDeviceData& record);
BluetoothClassicDeviceData device(const XPCObject& object);
XPCObject devices(const std::vector<BluetoothClassicDeviceData>& records);
std::vector<BluetoothClassicDeviceData> devices(const XPCObject& object);
XPCObject profile(const BluetoothDeviceProfile& record);
BluetoothDeviceProfile profile(const XPCObject& object);
XPCObject error(const WexFoundation::CodableError& error);
WexFoundation::CodableError error(const XPCObject& object);

XPCObject address(const WexFoundation::WCBluetoothAddress& address);
WexFoundation::WCBluetoothAddress address(const XPCObject& object);
XPCObject code(std::uint8_t value);
std::uint8_t code(const XPCObject& object);
// A compared value: six decimal digits at most (0 to 999999).
XPCObject passkey(std::uint32_t value);
std::uint32_t passkey(const XPCObject& object);
std::string text(const XPCObject& object);
bool flag(const XPCObject& object);
double seconds(const XPCObject& object);

// An optional reply value travels as an empty array or a one-element array.
template <class T, class Encode>
XPCObject optional(const std::optional<T>& value, Encode encode) {
    return value ? XPCObject::array({encode(*value)}) : XPCObject::array();
}
[[noreturn]] void throwInvalidArguments(const char* what);

template <class Decode>
auto optional(const XPCObject& object, Decode decode) -> std::optional<decltype(decode(object))> {
    const auto* elements = object.arrayElements();
    if (!elements || elements->size() > 1) throwInvalidArguments("an optional value");
    if (elements->empty()) return std::nullopt;
    return decode(elements->front());
}

} // namespace WexClassic::wire

#pragma once

// The seam between the servers and the device: every call a server makes into
// libimobiledevice goes through these interfaces, so that a server's logic can
// run against a fake device in-process as well as against a real one.
//
// Statuses are the library's own (0 for success, negative codes of the service
// that failed). Objects handed out through unique_ptr close their connection
// when destroyed, on every path.

#include "WexIMD/Source/Support/IMDValue.hpp"

#include "WexBase/Cancellable.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexIMD {

using IMDStatus = std::int32_t;

// Lookup options of a device handle.
inline constexpr int kIMDLookupUSBMux = 2;
inline constexpr int kIMDLookupNetwork = 4;

// Connection types as the library reports them.
inline constexpr std::uint32_t kIMDConnectionUSBMux = 1;
inline constexpr std::uint32_t kIMDConnectionNetwork = 2;

// The device status of a device list that could not be read because the USB
// multiplexer daemon is not reachable (the normal state while no phone was
// ever attached).
inline constexpr IMDStatus kIMDMultiplexerUnavailable = -3;

// Statuses used by the servers.
inline constexpr IMDStatus kIMDDeviceNotFound = -3;                  // idevice: no such device
inline constexpr IMDStatus kIMDLockdownMissingPairRecord = -29;      // lockdown
inline constexpr IMDStatus kIMDCompanionUnsupportedKey = -101;       // companion proxy
inline constexpr IMDStatus kIMDCompanionRegistryUnknownError = -256; // companion proxy

struct IMDDeviceListEntry {
    std::optional<std::string> udid;
    std::uint32_t connection = kIMDConnectionUSBMux;
};

struct IMDDeviceEvent {
    int type = 0; // 1 added, 2 removed, 3 paired
    int connection = 0;
    std::string udid;
};

// A lockdown client of one device.
class IMDLockdownClient {
public:
    virtual ~IMDLockdownClient() = default;
    // The value of key in domain; a null domain is the default domain, a null
    // key the whole domain.
    [[nodiscard]] virtual IMDStatus getValue(const char* domain, const char* key, IMDValue& valueOut) = 0;
    [[nodiscard]] virtual IMDStatus setValue(const char* domain, const char* key, const IMDValue& value) = 0;
    // Pairs with the library's own pair-record management; the library stores
    // the new record.
    [[nodiscard]] virtual IMDStatus pair() = 0;
    [[nodiscard]] virtual IMDStatus unpair() = 0;
    [[nodiscard]] virtual IMDStatus goodbye() = 0;
};

// A client of the device's companion proxy.
class IMDCompanionProxyClient {
public:
    virtual ~IMDCompanionProxyClient() = default;
    [[nodiscard]] virtual IMDStatus getDeviceRegistry(IMDValue& registryOut) = 0;
    [[nodiscard]] virtual IMDStatus getValueFromRegistry(const std::string& companion, const std::string& key,
                                           IMDValue& valueOut) = 0;
};

// A property-list service connection. Statuses are those of the library's
// property-list service.
class IMDPropertyListService {
public:
    virtual ~IMDPropertyListService() = default;
    [[nodiscard]] virtual IMDStatus sendBinary(const IMDValue& message) = 0;
    [[nodiscard]] virtual IMDStatus receive(IMDValue& messageOut, unsigned timeoutMilliseconds) = 0;
};

// An open device handle.
class IMDDevice {
public:
    virtual ~IMDDevice() = default;
    virtual std::optional<std::string> udid() = 0;
    // Whether this computer holds a pair record for the device. A handshake
    // without one makes the library start pairing, which raises the trust
    // dialog on the phone, so servers check this first.
    virtual bool hasPairRecord() = 0;
    [[nodiscard]] virtual IMDStatus newLockdownClient(bool handshake, const std::string& label,
                                        std::unique_ptr<IMDLockdownClient>& clientOut) = 0;
    [[nodiscard]] virtual IMDStatus startCompanionProxy(const std::string& label,
                                          std::unique_ptr<IMDCompanionProxyClient>& clientOut) = 0;
    // Starts the springboard service through the library's service factory.
    // The status is the property-list service's, or -256 when the service
    // could not be started.
    [[nodiscard]] virtual IMDStatus startSpringboardServices(const std::string& label,
                                               std::unique_ptr<IMDPropertyListService>& clientOut) = 0;
};

// The entry point: device list, device handles and connection events.
class IMDDeviceAccess {
public:
    using EventHandler = std::function<void(const IMDDeviceEvent&)>;

    virtual ~IMDDeviceAccess() = default;
    virtual void setDebugLevel(int level) = 0;
    // kIMDMultiplexerUnavailable when the multiplexer daemon is not reachable.
    [[nodiscard]] virtual IMDStatus getDeviceList(std::vector<IMDDeviceListEntry>& devicesOut) = 0;
    [[nodiscard]] virtual IMDStatus newDevice(const std::string& udid, int lookupOptions,
                                std::unique_ptr<IMDDevice>& deviceOut) = 0;
    // The handler runs on the library's event thread until subscriptionOut
    // ends; on an error status nothing is registered.
    [[nodiscard]] virtual IMDStatus subscribeEvents(EventHandler handler, WexBase::Cancellable& subscriptionOut) = 0;
};

} // namespace WexIMD

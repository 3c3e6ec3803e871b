#pragma once

// The one client of BlueZ (org.bluez on the system bus) that the LE and
// classic layers share: it follows the daemon's owner, loads its objects with
// GetManagedObjects, keeps them up to date from InterfacesAdded,
// InterfacesRemoved and PropertiesChanged, and tells observers what changed.
//
// GUARANTEES
// - One thread (the bus thread) owns the connection. Observers run on it, one
//   event at a time, in the order BlueZ sent them; the layers above post their
//   own bus work to it with post().
// - Signals are taken only from the current owner of org.bluez (the match
//   rules name org.bluez as sender, and each message's sender is checked
//   against the owner); anything else is dropped.
// - When the owner goes away, every adapter and device is dropped at once and
//   observers hear serviceChanged; when an owner appears, its objects are
//   loaded afresh and observers hear serviceChanged again. That second event
//   says `reappeared` unless it is the first load of this client: BlueZ was
//   absent, or another owner's objects were loaded, before.
// - When the system bus goes away, one error line is logged, everything is
//   dropped as when the owner goes, the status reads absent and the bus
//   thread ends: post() refuses from then on and work still queued is
//   dropped unrun. The process stays; nothing reconnects.
// - Device tables are kept as BlueZ keeps them: a removed Device1 is gone
//   here too. A device's Battery1 (added, changed or removed) is part of its
//   record and reaches observers as deviceChanged.
// - The GATT services and characteristics BlueZ exports under a device are
//   followed too; any addition or removal reaches observers as gattChanged
//   with the device's path.
//
//   auto bluez = BluezObjectManager::connect();
//   auto token = bluez->observe([&](const BluezEvent& event) { ... });

#include "platform/bluetooth/BluezCallError.hpp"
#include "platform/bluetooth/BluezRecords.hpp"

#include "WexBase/Cancellable.hpp"
#include "WexBase/Error.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sdbus {
class IConnection;
class MethodCall;
class MethodReply;
class Error;
} // namespace sdbus

namespace platform::bluetooth {

class BluetoothError : public WexBase::Error {
public:
    using WexBase::Error::Error;
};

enum class ServiceStatus {
    // The owner of org.bluez is not known yet, or its objects are loading.
    unknown,
    // Nobody owns org.bluez.
    absent,
    // The objects are loaded.
    present,
    // The bus refused us BlueZ's objects.
    accessDenied,
};

struct BluezEvent {
    enum class Kind {
        serviceChanged,
        adapterAdded,
        adapterChanged,
        adapterRemoved,
        deviceAdded,
        deviceChanged,
        deviceRemoved,
        // A GattService1 or GattCharacteristic1 under `gattDevice` came or went.
        gattChanged,
    };
    Kind kind = Kind::serviceChanged;
    std::optional<BluezAdapter> adapter{};
    std::optional<BluezDevice> device{};
    // For deviceChanged: what changed; for deviceAdded: every field given.
    DeviceChanges changes{};
    // For gattChanged: the device's object path.
    std::string gattDevice{};
    // For serviceChanged: the objects were just loaded from an owner that
    // came after BlueZ had been absent or owned by another (bluetoothd came
    // back); false at the first load and whenever the objects are dropped.
    bool reappeared = false;
};

// The outcome of a method call: nullopt for success, else why it failed.
using CallOutcome = std::optional<BluezCallError>;

class BluezObjectManager : public std::enable_shared_from_this<BluezObjectManager> {
public:
    static constexpr const char* kService = "org.bluez";

    // Connects to the system bus (DBUS_SYSTEM_BUS_ADDRESS when set) and starts
    // following BlueZ. Throws BluetoothError when there is no system bus.
    static std::shared_ptr<BluezObjectManager> connect();
    // connect(), or null when there is no system bus.
    static std::shared_ptr<BluezObjectManager> connectIfAvailable();
    ~BluezObjectManager();

    // Ends the bus thread; observers hear nothing more. Called by the destructor.
    void close();

    // This connection's unique bus name.
    std::string uniqueName() const;
    // The unique name that owns org.bluez now ("" when none).
    std::string serviceOwner() const;
    ServiceStatus status() const;

    std::vector<BluezAdapter> adapters() const;
    std::vector<BluezDevice> devices() const;
    std::optional<BluezDevice> device(const std::string& path) const;
    // The services exported under a device, by path; the characteristics of a service.
    std::vector<BluezGattService> gattServices(const std::string& devicePath) const;
    std::vector<BluezGattCharacteristic> gattCharacteristics(const std::string& servicePath) const;

    // Blocks (not on the bus thread) until the objects are loaded and every
    // signal BlueZ sent before the call has been applied, so that devices()
    // is as current as a fresh GetManagedObjects. False when BlueZ is absent
    // or does not answer within `bound`.
    [[nodiscard]] bool waitUntilCurrent(std::chrono::milliseconds bound);

    WexBase::Cancellable observe(std::function<void(const BluezEvent&)> handler);

    // Runs work on the bus thread; false (and dropped) once closed.
    [[nodiscard]] bool post(std::function<void()> work);
    bool isBusThread() const;
    // Runs work on the bus thread and waits for it (at most `bound`); runs it
    // at once when called there. For ends that must undo their bus work.
    void runOnBusThread(const std::function<void()>& work, std::chrono::milliseconds bound);
    // The connection, for objects the layers export. Bus thread only.
    sdbus::IConnection& connection();

    // Calls a method of BlueZ's object at path without blocking; done runs on
    // the bus thread with the outcome (also when the call cannot be sent).
    void call(const std::string& path, const std::string& interface, const std::string& method,
              std::function<void(sdbus::MethodCall&)> fill, std::function<void(const CallOutcome&)> done);

    // As call(), for a method whose reply carries values: done gets the
    // reply (null when the call failed) and the outcome, on the bus thread.
    // The call fails as timed out after `timeout`.
    void callWithReply(const std::string& path, const std::string& interface, const std::string& method,
                       std::function<void(sdbus::MethodCall&)> fill,
                       std::function<void(sdbus::MethodReply*, const CallOutcome&)> done,
                       std::chrono::milliseconds timeout);

private:
    BluezObjectManager();
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::bluetooth

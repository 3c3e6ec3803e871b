#pragma once

// What the classic service reads and asks of the Bluetooth stack: the table
// of devices BlueZ knows (one BluezDevice per /org/bluez/hciN/dev_* object,
// with Battery1 and Input1 folded in), its changes, and four requests.
//
// GUARANTEES
// - peers() answers from the table at once; it never waits for the bus.
// - Requests are sent without waiting for their reply: true means "sent"
//   (the device is known), the outcome arrives as a change of the table
//   (Connected, the device's removal, Alias), and an error reply is logged.
// - Observers hear every change in the order the stack made them; `reloaded`
//   means the table was dropped or loaded afresh (the stack left or came
//   back) and carries no peer. When the stack comes back (not at its first
//   load), `reloaded` is followed by `added` for each peer of the new table:
//   a peer it brings is heard the same whether it was in the table loaded on
//   its return or added just after.
//
//   auto token = backend.observe([](const ClassicPeerEvent& event) { ... });
//   for (const auto& peer : backend.peers()) if (peer.deviceClass) ...;
//   backend.connect(peer.path);

#include "platform/bluetooth/BluezRecords.hpp"

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::bluetooth::classic {

struct ClassicPeerEvent {
    enum class Kind { reloaded, added, changed, removed };
    Kind kind = Kind::reloaded;
    // The peer after the change (for removed: as it was last).
    BluezDevice peer{};
    // For changed: the fields that changed.
    DeviceChanges changes{};
};

class ClassicPeerBackend {
public:
    virtual ~ClassicPeerBackend() = default;

    // Every device, in object-path order.
    virtual std::vector<BluezDevice> peers() = 0;
    virtual WexBase::Cancellable observe(std::function<void(const ClassicPeerEvent&)> handler) = 0;

    // Device1.Connect / Device1.Disconnect (which also ends a pending
    // Connect); false when no device has the path.
    virtual bool connect(const std::string& path) = 0;
    virtual bool disconnect(const std::string& path) = 0;
    // Adapter1.RemoveDevice: unpairs and forgets the device.
    virtual bool remove(const std::string& path) = 0;
    // Sets Device1.Alias; "" gives the device's own name back.
    virtual bool setAlias(const std::string& path, const std::string& alias) = 0;
};

// A device object of an adapter ("/org/bluez/hci0/dev_AA_BB_CC_DD_EE_FF"),
// not the adapter itself nor anything below the device.
bool isDevicePath(std::string_view path);

} // namespace platform::bluetooth::classic

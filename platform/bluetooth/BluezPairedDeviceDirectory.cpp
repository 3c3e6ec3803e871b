/*
 * Answers questions about paired devices from the records of a shared BluezObjectManager,
 * converting them on every query instead of keeping a copy. One subscription, made at
 * construction, feeds a filter that picks out the events touching the paired state. Such an event
 * is posted as a notification and then sent to this directory's own observers, in that order.
 */
#include "platform/bluetooth/BluezPairedDeviceDirectory.hpp"

#include "platform/bluetooth/detail/Subscribers.hpp"
#include "platform/log/Logger.hpp"
#include "platform/notify/NotifyCenter.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <stdexcept>

namespace platform::bluetooth {

namespace {

const platform::log::Logger& directoryLogger() {
    static const platform::log::Logger log(WexBase::BuildIdentity::identifier("Bluetooth"), "PairedDeviceDirectory");
    return log;
}

} // namespace

// The alias is tried first and the name second, and either counts only if it says more than the
// address: alias "AA-BB-CC-DD-EE-FF" on that very address with name "Headset" gives "Headset".
// Vendor and product ids keep their defaults unless the modalias parses with the Bluetooth prefix.
PairedDevice pairedDeviceFrom(const BluezDevice& device) {
    PairedDevice result;
    result.address = device.address.value_or(BluetoothAddress());
    result.paired = device.paired;
    result.alias = meaningfulAlias(device.alias, result.address);
    if (!result.alias) result.alias = meaningfulAlias(device.name, result.address);
    if (device.modalias) {
        if (const auto modalias = parseModalias(*device.modalias)) {
            result.vendorId = modalias->vendorId;
            result.productId = modalias->productId;
        }
    }
    result.connected = device.connected;
    return result;
}

struct BluezPairedDeviceDirectory::Impl {
    std::shared_ptr<BluezObjectManager> bluez;
    std::shared_ptr<platform::notify::NotifyCenter> notifications;
    detail::Subscribers<> observers;
    WexBase::Cancellable token;

    void onEvent(const BluezEvent& event) {
        using Kind = BluezEvent::Kind;
        bool pairedSetChanged = false;
        switch (event.kind) {
        case Kind::deviceAdded:
        // An unpaired device coming or going, as happens during discovery, leaves the paired set
        // as it was. Both kinds must carry a device record, which is read here.
        case Kind::deviceRemoved: pairedSetChanged = event.device->paired; break;
        case Kind::deviceChanged: pairedSetChanged = event.changes.contains(DeviceChanges::paired); break;
        default: break;
        }
        if (!pairedSetChanged) return;
        if (event.device->address) directoryLogger().notice("Paired devices changed: " + event.device->address->shortened());
        // A failed post is logged and goes no further, so the observers in this process are still
        // told.
        try {
            notifications->post(kPairingNotification);
        } catch (const notify::NotifyError&) {
            directoryLogger().error("Could not post the pairing notification");
        }
        observers.send();
    }
};

BluezPairedDeviceDirectory::BluezPairedDeviceDirectory(std::shared_ptr<BluezObjectManager> bluez,
                                                       std::shared_ptr<platform::notify::NotifyCenter> notifications)
    : impl_(std::make_shared<Impl>()) {
    if (!notifications) throw std::invalid_argument("BluezPairedDeviceDirectory needs the notify center");
    impl_->bluez = std::move(bluez);
    impl_->notifications = std::move(notifications);
    // The handler holds Impl weakly because Impl owns the manager that runs it; a strong capture
    // would form a cycle. Locking keeps Impl alive until the event is handled.
    impl_->token = impl_->bluez->observe([weak = std::weak_ptr<Impl>(impl_)](const BluezEvent& event) {
        if (auto self = weak.lock()) self->onEvent(event);
    });
}

BluezPairedDeviceDirectory::~BluezPairedDeviceDirectory() { impl_->token.cancel(); }

std::optional<PairedDevice> BluezPairedDeviceDirectory::device(const BluetoothAddress& address) const {
    std::optional<PairedDevice> found;
    for (const auto& device : impl_->bluez->devices()) {
        // A record without an address compares unequal and is skipped.
        if (device.address != address) continue;
        // The same device may be known to several adapters; a paired entry wins.
        if (!found || (!found->paired && device.paired)) found = pairedDeviceFrom(device);
    }
    return found;
}

std::vector<PairedDevice> BluezPairedDeviceDirectory::pairedDevices() const {
    // Keyed by address, so a device paired with two adapters is listed once, with the first record
    // seen; the result comes out in address order.
    std::map<BluetoothAddress, PairedDevice> paired;
    for (const auto& device : impl_->bluez->devices()) {
        if (device.paired && device.address) paired.emplace(*device.address, pairedDeviceFrom(device));
    }
    std::vector<PairedDevice> result;
    for (auto& [address, device] : paired) result.push_back(std::move(device));
    return result;
}

WexBase::Cancellable BluezPairedDeviceDirectory::observeChanges(std::function<void()> handler) {
    return impl_->observers.add(std::move(handler));
}

} // namespace platform::bluetooth

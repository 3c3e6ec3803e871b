/*
 * Answers questions about adapters and known devices from the BlueZ object tree and reports
 * adapter changes. Each query takes the client afresh, reads its current list and copies the
 * result into plain values, so nothing returned stays tied to BlueZ. Without a client the queries
 * give empty results instead of failing.
 */
#include "platform/bluetooth/classic/ClassicBluetooth.hpp"

#include "platform/bluetooth/BluezObjectManager.hpp"

#include <algorithm>

namespace platform::bluetooth::classic {

namespace {

ClassicDevice classicDevice(const BluezDevice& device) {
    // Both callers pass only devices that have an address, so the empty default does not show up
    // in their results.
    return ClassicDevice{.address = device.address.value_or(BluetoothAddress{}),
                         .name = device.name,
                         .alias = device.alias,
                         .paired = device.paired,
                         .connected = device.connected,
                         .modalias = device.modalias};
}

} // namespace

std::string ClassicDevice::nameOrAddress() const {
    const auto text = address.string();
    auto dashed = text;
    std::replace(dashed.begin(), dashed.end(), ':', '-');
    const auto usable = [&](const std::optional<std::string>& value) {
        // BlueZ fills in the address with dashes as the alias of a nameless device. For
        // AA:BB:CC:DD:EE:FF the alias "AA-BB-CC-DD-EE-FF" is therefore skipped, then the name is
        // tried, and last the address with colons is returned.
        return value && !value->empty() && *value != text && *value != dashed;
    };
    if (usable(alias)) return *alias;
    if (usable(name)) return *name;
    return text;
}

BluezClassicBluetooth::BluezClassicBluetooth(std::shared_ptr<BluezObjectManager> bluez) : bluez_(std::move(bluez)) {}

// May be null; the methods here check for that before use.
std::shared_ptr<BluezObjectManager> BluezClassicBluetooth::client() { return bluez_.get(); }

std::optional<HostController> BluezClassicBluetooth::defaultController() {
    const auto bluez = client();
    if (!bluez) return std::nullopt;
    auto adapters = bluez->adapters();
    if (adapters.empty()) return std::nullopt;
    // The smallest object path wins, so hci0 comes before hci1 whatever order the list has.
    const auto first = std::min_element(adapters.begin(), adapters.end(),
                                        [](const auto& a, const auto& b) { return a.path < b.path; });
    return HostController{.addressText = first->address ? std::optional(first->address->string()) : std::nullopt,
                          .powered = first->powered};
}

std::optional<ClassicDevice> BluezClassicBluetooth::device(const BluetoothAddress& address) {
    const auto bluez = client();
    if (!bluez) return std::nullopt;
    for (const auto& device : bluez->devices()) {
        // A device without an address equals no address and is passed over.
        if (device.address == address) return classicDevice(device);
    }
    return std::nullopt;
}

std::vector<ClassicDevice> BluezClassicBluetooth::pairedDevices() {
    std::vector<ClassicDevice> paired;
    const auto bluez = client();
    if (!bluez) return paired;
    for (const auto& device : bluez->devices()) {
        if (device.paired && device.address) paired.push_back(classicDevice(device));
    }
    return paired;
}

WexBase::Cancellable BluezClassicBluetooth::observeControllers(std::function<void()> changed) {
    const auto bluez = client();
    // The caller gets an empty handle and changed is never called.
    if (!bluez) return {};
    return bluez->observe([changed = std::move(changed)](const BluezEvent& event) {
        switch (event.kind) {
        case BluezEvent::Kind::serviceChanged:
        case BluezEvent::Kind::adapterAdded:
        case BluezEvent::Kind::adapterChanged:
        case BluezEvent::Kind::adapterRemoved:
            // Says only that something changed; the observer has to query the controller again.
            // Device events are left out.
            changed();
            break;
        default:
            break;
        }
    });
}

} // namespace platform::bluetooth::classic

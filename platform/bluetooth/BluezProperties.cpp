/*
 * Merges BlueZ property maps into device and adapter records and tells the caller what changed.
 * The same functions serve a full map and a partial update, because a device field whose key is
 * not in the map is left alone. Typed reads go through one helper that turns a missing or mistyped
 * value into nullopt, and most device fields are stored through another that sets a change bit
 * only when the value differs. No state is kept here: the caller owns the records and must keep
 * other threads off them during a call.
 */
#include "platform/bluetooth/BluezProperties.hpp"

namespace platform::bluetooth {

namespace {

// The type must match exactly: a 16-bit number where 32 bits are expected reads as nullopt and is
// not widened. The result does not tell a missing key from a mistyped value, so callers that treat
// the two differently ask contains() first.
template <class T>
std::optional<T> read(const PropertyMap& properties, const char* name) {
    const auto found = properties.find(name);
    if (found == properties.end() || !found->second.containsValueOfType<T>()) return std::nullopt;
    // A value that fails to unpack counts as absent too, so one bad property does not stop the
    // rest of the map from being applied.
    try {
        return found->second.get<T>();
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}

bool contains(const PropertyMap& properties, const char* name) { return properties.find(name) != properties.end(); }

// Both arguments deduce the same T, so the value must have exactly the field's type; that is why
// callers spell out empty vectors and optionals.
template <class T>
void assign(T& field, const T& value, DeviceChanges& changes, unsigned bit) {
    if (field == value) return;
    field = value;
    changes |= bit;
}

// Each value in the dictionary is itself a variant. An entry that does not hold a byte array is
// skipped and the others are kept; nullopt comes back only when the property as a whole is missing
// or mistyped.
std::optional<std::map<std::uint16_t, WexBase::Data>> manufacturerData(const PropertyMap& properties) {
    const auto entries = read<std::map<std::uint16_t, sdbus::Variant>>(properties, "ManufacturerData");
    if (!entries) return std::nullopt;
    std::map<std::uint16_t, WexBase::Data> result;
    for (const auto& [company, value] : *entries) {
        if (!value.containsValueOfType<std::vector<std::uint8_t>>()) continue;
        result[company] = value.get<std::vector<std::uint8_t>>();
    }
    return result;
}

} // namespace

// For most fields a key that is present with a mistyped value resets the field to absent, false or
// empty, while a missing key keeps it. Example: with paired already true, a map of Paired = true
// and a new Name sets the name bit alone.
DeviceChanges applyDeviceProperties(BluezDevice& device, const PropertyMap& properties) {
    DeviceChanges changes;
    if (contains(properties, "Address")) {
        std::optional<BluetoothAddress> address;
        if (const auto text = read<std::string>(properties, "Address")) address = BluetoothAddress::fromString(*text);
        assign(device.address, address, changes, DeviceChanges::address);
    }
    // The address type has no absent state, so an unreadable or unknown value keeps the earlier
    // one.
    if (const auto type = read<std::string>(properties, "AddressType")) {
        if (const auto parsed = addressTypeFromRawValue(*type)) assign(device.addressType, *parsed, changes, DeviceChanges::addressType);
    }
    // The adapter path has no change bit: an update that alters it alone returns empty changes.
    if (const auto adapter = read<sdbus::ObjectPath>(properties, "Adapter")) device.adapter = *adapter;
    if (contains(properties, "Name")) assign(device.name, read<std::string>(properties, "Name"), changes, DeviceChanges::name);
    if (contains(properties, "Alias")) assign(device.alias, read<std::string>(properties, "Alias"), changes, DeviceChanges::alias);
    if (contains(properties, "Paired")) assign(device.paired, read<bool>(properties, "Paired").value_or(false), changes, DeviceChanges::paired);
    if (contains(properties, "Connected")) {
        assign(device.connected, read<bool>(properties, "Connected").value_or(false), changes, DeviceChanges::connected);
    }
    if (contains(properties, "Modalias")) {
        assign(device.modalias, read<std::string>(properties, "Modalias"), changes, DeviceChanges::modalias);
    }
    if (contains(properties, "UUIDs")) {
        assign(device.uuids, read<std::vector<std::string>>(properties, "UUIDs").value_or(std::vector<std::string>{}), changes,
               DeviceChanges::uuids);
    }
    if (contains(properties, "ServicesResolved")) {
        assign(device.servicesResolved, read<bool>(properties, "ServicesResolved").value_or(false), changes,
               DeviceChanges::servicesResolved);
    }
    if (contains(properties, "Class")) {
        auto value = read<std::uint32_t>(properties, "Class");
        // Zero is stored as absent before the comparison. A 0 over a stored class clears it and
        // sets the bit; a 0 over an absent one reports nothing.
        if (value == 0u) value.reset();
        assign(device.deviceClass, value, changes, DeviceChanges::deviceClass);
    }
    if (contains(properties, "Icon")) {
        auto value = read<std::string>(properties, "Icon");
        if (value && value->empty()) value.reset();
        assign(device.icon, value, changes, DeviceChanges::icon);
    }
    if (contains(properties, "Appearance")) {
        auto value = read<std::uint16_t>(properties, "Appearance");
        if (value == 0u) value.reset();
        assign(device.appearance, value, changes, DeviceChanges::appearance);
    }
    if (contains(properties, "Trusted")) {
        assign(device.trusted, read<bool>(properties, "Trusted").value_or(false), changes, DeviceChanges::trusted);
    }
    // Each RSSI or manufacturer data value stands for a received
    // advertisement, even when equal to the last one: with DuplicateData,
    // BlueZ sends the data again for every advertisement.
    if (contains(properties, "RSSI")) {
        device.rssi = read<std::int16_t>(properties, "RSSI");
        changes |= DeviceChanges::rssi;
    }
    if (contains(properties, "ManufacturerData")) {
        // The map is replaced, not merged, so a company missing from the new value disappears from
        // the record.
        device.manufacturerData = manufacturerData(properties).value_or(std::map<std::uint16_t, WexBase::Data>{});
        changes |= DeviceChanges::manufacturerData;
    }
    if (contains(properties, "ServiceData")) changes |= DeviceChanges::serviceData;
    return changes;
}

// A bit is set only if the field held something, so invalidating an absent value reports nothing.
// Names not handled below, such as Paired or Connected, are ignored and their fields keep the last
// value.
DeviceChanges invalidateDeviceProperties(BluezDevice& device, const std::vector<std::string>& names) {
    DeviceChanges changes;
    for (const auto& name : names) {
        if (name == "RSSI" && device.rssi) {
            device.rssi.reset();
            changes |= DeviceChanges::rssi;
        } else if (name == "ManufacturerData" && !device.manufacturerData.empty()) {
            device.manufacturerData.clear();
            changes |= DeviceChanges::manufacturerData;
        } else if (name == "Name" && device.name) {
            device.name.reset();
            changes |= DeviceChanges::name;
        } else if (name == "Class" && device.deviceClass) {
            device.deviceClass.reset();
            changes |= DeviceChanges::deviceClass;
        } else if (name == "Icon" && device.icon) {
            device.icon.reset();
            changes |= DeviceChanges::icon;
        } else if (name == "Appearance" && device.appearance) {
            device.appearance.reset();
            changes |= DeviceChanges::appearance;
        } else if (name == "Alias" && device.alias) {
            device.alias.reset();
            changes |= DeviceChanges::alias;
        }
    }
    return changes;
}

std::optional<BluezGattService> gattServiceFrom(const std::string& path, const PropertyMap& properties) {
    const auto uuid = read<std::string>(properties, "UUID");
    const auto device = read<sdbus::ObjectPath>(properties, "Device");
    if (!uuid || !device) return std::nullopt;
    // The members are filled by position and all three are strings, so a swapped device and uuid
    // would still compile.
    return BluezGattService{path, *device, *uuid};
}

// A characteristic is tied to its service, not to the device; getting from it to the device takes
// the service's own record.
std::optional<BluezGattCharacteristic> gattCharacteristicFrom(const std::string& path, const PropertyMap& properties) {
    const auto uuid = read<std::string>(properties, "UUID");
    const auto service = read<sdbus::ObjectPath>(properties, "Service");
    if (!uuid || !service) return std::nullopt;
    return BluezGattCharacteristic{path, *service, *uuid};
}

DeviceChanges applyBatteryProperties(BluezDevice& device, const PropertyMap& properties) {
    DeviceChanges changes;
    if (contains(properties, "Percentage")) {
        auto percentage = read<std::uint8_t>(properties, "Percentage");
        // Out of range becomes absent before the comparison: with 80 stored, a 150 clears the
        // field and sets the bit, and a second 150 reports nothing.
        if (percentage && *percentage > 100) percentage.reset();
        assign(device.batteryPercentage, percentage, changes, DeviceChanges::batteryPercentage);
    }
    return changes;
}

DeviceChanges invalidateBatteryProperties(BluezDevice& device, const std::vector<std::string>& names) {
    DeviceChanges changes;
    for (const auto& name : names) {
        // Going through assign() keeps the bit clear when there was no percentage to drop.
        if (name == "Percentage") assign(device.batteryPercentage, std::optional<std::uint8_t>{}, changes, DeviceChanges::batteryPercentage);
    }
    return changes;
}

// Adapters have no change bits, so the whole record is compared with a copy taken beforehand. An
// unreadable Address keeps the earlier one, whereas a mistyped Powered or Discovering becomes
// false.
bool applyAdapterProperties(BluezAdapter& adapter, const PropertyMap& properties) {
    const auto before = adapter;
    if (const auto text = read<std::string>(properties, "Address")) adapter.address = BluetoothAddress::fromString(*text);
    if (contains(properties, "Powered")) adapter.powered = read<bool>(properties, "Powered").value_or(false);
    if (contains(properties, "Discovering")) adapter.discovering = read<bool>(properties, "Discovering").value_or(false);
    return !(before == adapter);
}

bool applyMonitorManagerProperties(BluezAdapter& adapter, const PropertyMap& properties) {
    const auto before = adapter;
    // The call itself means the interface is there, so this is set even for an empty map, and the
    // first such call on an adapter returns true. A missing or mistyped type list keeps the
    // earlier one.
    adapter.hasMonitorManager = true;
    if (const auto types = read<std::vector<std::string>>(properties, "SupportedMonitorTypes")) {
        adapter.supportedMonitorTypes = *types;
    }
    return !(before == adapter);
}

} // namespace platform::bluetooth

/*
 * Builds a typed reading out of a service's loosely typed property dictionary, or throws an
 * InitError that carries the key at fault. fromProperties takes each field through text() or
 * integer(), and both look the key up through required(), so an absent key and a value of the
 * wrong kind end in different errors. No partly filled reading ever leaves, since the first throw
 * abandons it.
 */
#include "classic-service/HID/WCDovezHIDDeviceData.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"

namespace ClassicPeerAgent {

namespace {

using WexBase::Value;
using InitError = WCDovezHIDDeviceData::InitError;

const Value& required(const Value::Dictionary& properties, const std::string& key) {
    const auto* value = properties.find(key);
    if (!value) throw InitError::missingProperty(key, properties);
    return *value;
}

std::string text(const Value::Dictionary& properties, const std::string& key) {
    const auto& value = required(properties, key);
    if (const auto* string = value.stringValue()) return *string;
    throw InitError::invalidProperty(key, WexBase::kindName(Value::Kind::string), WexBase::kindName(value.kind()));
}

// The kind is tested before the value is asked for, so a value of another kind is refused whatever
// integerValue() would give for it. An integer that integerValue() cannot deliver also falls
// through to the throw, and its message then names the same kind twice.
std::int64_t integer(const Value::Dictionary& properties, const std::string& key) {
    const auto& value = required(properties, key);
    if (value.kind() == Value::Kind::integer) {
        if (const auto number = value.integerValue()) return *number;
    }
    throw InitError::invalidProperty(key, WexBase::kindName(Value::Kind::integer), WexBase::kindName(value.kind()));
}

} // namespace

InitError InitError::missingProperty(const std::string& key, const Value::Dictionary& input) {
    return InitError(Case::missingProperty, key,
                     "Missing required property \"" + key + "\". Input:\n" + Value(input).description());
}

InitError InitError::invalidProperty(const std::string& key, std::string_view expected, std::string_view actual) {
    return InitError(Case::invalidProperty, key,
                     "Invalid value for property \"" + key + "\". Expected \"" + std::string(expected) + "\", got \"" +
                         std::string(actual) + "\" instead.");
}

WCDovezHIDDeviceData WCDovezHIDDeviceData::fromProperties(const Value::Dictionary& properties) {
    WCDovezHIDDeviceData data;
    data.transportType = text(properties, "Transport");
    // Going through WCBluetoothAddress gives the address bytes that the repository uses as its map
    // key. Only the presence and kind of the text are checked here, not its form.
    data.address = WexFoundation::WCBluetoothAddress(text(properties, "DeviceAddress")).dataRepresentation();
    data.product = text(properties, "Product");
    data.batteryPercent = integer(properties, "BatteryPercent");
    data.batteryStatusFlags = integer(properties, "BatteryStatusFlags");
    return data;
}

std::string WCDovezHIDDeviceData::description() const {
    return WexFoundation::WCBluetoothAddress(address).stringRepresentation() + " T: " + transportType + " P: " + product +
           " B: " + std::to_string(batteryPercent) + " F: " + std::to_string(batteryStatusFlags);
}

} // namespace ClassicPeerAgent

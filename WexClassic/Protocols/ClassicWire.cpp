#include "WexClassic/Protocols/ClassicWire.hpp"

#include "WexClassic/Records/BluetoothClassicDeviceDataFields.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "WexFoundation/XPC/XPCRecordCoding.hpp"
#include "WexFoundation/XPC/XPCValue.hpp"
#include "platform/xpc/XPCError.hpp"

#include <cmath>

namespace WexClassic::wire {

using platform::xpc::XPCError;
using WexFoundation::Value;
using WexFoundation::XPCValue;

void throwInvalidArguments(const char* what) {
    throw XPCError(XPCError::Code::invalidArguments, std::string("Expected ") + what);
}

namespace {

template <class T>
XPCObject keyed(const T& record) {
    return XPCValue<Value::Dictionary>::toXPC(*WexFoundation::Coding::toValue(record).dictionaryValue());
}

template <class T>
T fromKeyed(const XPCObject& object, const char* what) {
    const auto form = XPCValue<Value::Dictionary>::fromXPC(object);
    if (!form) throwInvalidArguments(what);
    try {
        return WexFoundation::Coding::fromValue<T>(Value(*form));
    } catch (const std::exception&) {
        throwInvalidArguments(what);
    }
}

} // namespace

// Device records travel most (lists, events): coded straight to and from the
// message, with the same result as through the value tree.
XPCObject device(const BluetoothClassicDeviceData& record) {
    return WexFoundation::XPCRecordCoding::encodeRecord(record);
}

BluetoothClassicDeviceData device(const XPCObject& object) {
    try {
        return WexFoundation::XPCRecordCoding::decodeRecord<BluetoothClassicDeviceData>(object);
    } catch (const std::exception&) {
        throwInvalidArguments("a classic device record");
    }
}

XPCObject devices(const std::vector<BluetoothClassicDeviceData>& records) {
    XPCObject::Array elements;
    elements.reserve(records.size());
    for (const auto& record : records) elements.push_back(device(record));
    return XPCObject::array(std::move(elements));
}

std::vector<BluetoothClassicDeviceData> devices(const XPCObject& object) {
    const auto* elements = object.arrayElements();
    if (!elements) throwInvalidArguments("an array of classic device records");
    std::vector<BluetoothClassicDeviceData> records;
    records.reserve(elements->size());
    for (const auto& element : *elements) records.push_back(device(element));
    return records;
}

XPCObject profile(const BluetoothDeviceProfile& record) { return keyed(record); }

BluetoothDeviceProfile profile(const XPCObject& object) {
    return fromKeyed<BluetoothDeviceProfile>(object, "a device profile");
}

XPCObject error(const WexFoundation::CodableError& error) { return keyed(error); }

WexFoundation::CodableError error(const XPCObject& object) {
    return fromKeyed<WexFoundation::CodableError>(object, "an error");
}

XPCObject address(const WexFoundation::WCBluetoothAddress& address) {
    return XPCObject::data(address.dataRepresentation());
}

WexFoundation::WCBluetoothAddress address(const XPCObject& object) {
    const auto* bytes = object.dataContents();
    if (!bytes || bytes->size() != 6) throwInvalidArguments("a six-byte address");
    return WexFoundation::WCBluetoothAddress(*bytes);
}

XPCObject code(std::uint8_t value) { return XPCObject::int64(value); }

std::uint8_t code(const XPCObject& object) {
    const auto value = object.int64Value();
    if (!value || *value < 0 || *value > 0xFF) throwInvalidArguments("a one-byte code");
    return static_cast<std::uint8_t>(*value);
}

XPCObject passkey(std::uint32_t value) { return XPCObject::int64(value); }

std::uint32_t passkey(const XPCObject& object) {
    const auto value = object.int64Value();
    if (!value || *value < 0 || *value > 999999) throwInvalidArguments("a six-digit value");
    return static_cast<std::uint32_t>(*value);
}

std::string text(const XPCObject& object) {
    const auto* value = object.stringContents();
    if (!value) throwInvalidArguments("a text");
    return *value;
}

bool flag(const XPCObject& object) {
    const auto value = object.boolValue();
    if (!value) throwInvalidArguments("a Boolean");
    return *value;
}

double seconds(const XPCObject& object) {
    const auto value = object.doubleValue();
    if (!value || !std::isfinite(*value) || *value < 0) throwInvalidArguments("a time-out in seconds");
    return *value;
}

} // namespace WexClassic::wire

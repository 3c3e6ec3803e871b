#include "WexFoundation/XPC/XPCValue.hpp"

#include <cmath>
#include <limits>

namespace WexFoundation {

namespace {

// XPC dates are whole seconds since 2001.
Date wholeSeconds(const Date& date) { return Date{std::trunc(date.secondsSinceReferenceDate)}; }

} // namespace

std::optional<bool> XPCValue<bool>::fromXPC(const XPCObject& object) {
    if (const auto value = object.uint64Value()) return *value != 0;
    if (const auto value = object.int64Value()) return *value > 0;
    return object.boolValue();
}

XPCObject XPCValue<Date>::toXPC(const Date& value) { return XPCObject::date(wholeSeconds(value)); }

std::optional<Date> XPCValue<Date>::fromXPC(const XPCObject& object) {
    const auto date = object.dateValue();
    if (!date) return std::nullopt;
    return wholeSeconds(*date);
}

XPCObject XPCValue<Value>::toXPC(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::null: return XPCObject::null();
    case Value::Kind::boolean: return XPCObject::boolean(*value.boolValue());
    case Value::Kind::integer:
        if (const auto signedValue = value.integerValue()) return XPCObject::int64(*signedValue);
        return XPCObject::uint64(*value.unsignedValue());
    case Value::Kind::real: return XPCObject::double_(*value.doubleValue());
    case Value::Kind::string: return XPCObject::string(*value.stringValue());
    case Value::Kind::data: return XPCObject::data(*value.dataValue());
    case Value::Kind::date: return XPCValue<Date>::toXPC(*value.dateValue());
    case Value::Kind::array: return XPCValue<Value::Array>::toXPC(*value.arrayValue());
    case Value::Kind::dictionary: return XPCValue<Value::Dictionary>::toXPC(*value.dictionaryValue());
    }
    return XPCObject::null();
}

std::optional<Value> XPCValue<Value>::fromXPC(const XPCObject& object) {
    switch (object.type()) {
    case XPCType::dictionary: return Value(*XPCValue<Value::Dictionary>::fromXPC(object));
    case XPCType::array: return Value(*XPCValue<Value::Array>::fromXPC(object));
    case XPCType::double_: return Value(*object.doubleValue());
    case XPCType::uuid: return Value(object.uuidValue()->uuidString());
    case XPCType::data: return Value(*object.dataValue());
    case XPCType::date: return Value(*XPCValue<Date>::fromXPC(object));
    case XPCType::string: return Value(*object.stringValue());
    case XPCType::int64: return Value(*object.int64Value());
    case XPCType::uint64: return Value(*object.uint64Value());
    case XPCType::boolean: return Value(*object.boolValue());
    case XPCType::null:
    case XPCType::endpoint: return std::nullopt;
    }
    return std::nullopt;
}

XPCObject XPCValue<Value::Array>::toXPC(const Value::Array& value) {
    XPCObject::Array elements;
    for (const auto& element : value) {
        if (!element.isNull()) elements.push_back(XPCValue<Value>::toXPC(element));
    }
    return XPCObject::array(std::move(elements));
}

std::optional<Value::Array> XPCValue<Value::Array>::fromXPC(const XPCObject& object) {
    const auto* elements = object.arrayElements();
    if (!elements) return std::nullopt;
    Value::Array result;
    for (const auto& element : *elements) {
        // An array directly inside an array is not read.
        if (element.type() == XPCType::array) continue;
        if (auto value = XPCValue<Value>::fromXPC(element)) result.push_back(std::move(*value));
    }
    return result;
}

XPCObject XPCValue<Value::Dictionary>::toXPC(const Value::Dictionary& value) {
    XPCObject::Dictionary entries;
    for (const auto& entry : value) {
        if (entry.value.isNull()) continue;
        // Keys end at their first NUL character, as XPC keys do.
        entries.insert_or_assign(entry.key.substr(0, entry.key.find('\0')), XPCValue<Value>::toXPC(entry.value));
    }
    return XPCObject::dictionary(std::move(entries));
}

std::optional<Value::Dictionary> XPCValue<Value::Dictionary>::fromXPC(const XPCObject& object) {
    const auto* entries = object.dictionaryEntries();
    if (!entries) return std::nullopt;
    Value::Dictionary result;
    result.reserve(entries->size());
    for (const auto& [key, entry] : *entries) {
        if (auto value = XPCValue<Value>::fromXPC(entry)) result.set(key, std::move(*value));
    }
    return result;
}

std::optional<std::int64_t> xpcPlatformIntegerFromXPC(const XPCObject& object) {
    if (const auto value = object.int64Value()) return value;
    if (const auto value = object.uint64Value(); value && *value <= std::numeric_limits<std::int64_t>::max()) {
        return static_cast<std::int64_t>(*value);
    }
    return std::nullopt;
}

} // namespace WexFoundation

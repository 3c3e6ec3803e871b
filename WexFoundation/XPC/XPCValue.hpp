#pragma once

// Conversion between plain values and the XPC layer's message values
// (platform::xpc::XPCObject), for messages built from raw dictionaries rather
// than encoded records.
//
// XPCValue<T> gives, for each plain type T: xpcType (the XPC type T maps to),
// toXPC(value) and fromXPC(object) (the value, or nullopt). T is one of
// std::string, std::int64_t, std::uint64_t, bool, Date, Data, UUID, double,
// Value (any value of the tree), Value::Array, Value::Dictionary, and
// std::vector<T> of any of them.
//
// Mapping of the tree: null does not travel (left out of arrays and
// dictionaries); integers go as int64, or uint64 above the signed range;
// dates go as whole seconds since 2001, truncated toward zero, and read back
// truncated; an XPC uuid reads as its upper-case text (the tree has no UUID
// kind); XPC null and endpoints read as nothing.
//
// Reading: an object of the wrong type reads as absent (never as 0, false or
// empty), except that bool also reads uint64 (not 0) and int64 (above 0). An
// array nested directly in an array is left out when reading, and typed
// arrays keep only the elements of their own XPC type.
//
//   XPCObject message = XPCValue<Value::Dictionary>::toXPC({{"id", 3}, {"args", Value::Array{"a"}}});
//   std::optional<bool> on = XPCValue<bool>::fromXPC(*message.find("on"));

#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/Value.hpp"

#include "platform/xpc/XPCObject.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace WexFoundation {

using XPCObject = platform::xpc::XPCObject;
using XPCType = platform::xpc::XPCObject::Type;

template <class T>
struct XPCValue;

template <>
struct XPCValue<std::string> {
    static constexpr XPCType xpcType = XPCType::string;
    // The text up to its first NUL character.
    static XPCObject toXPC(const std::string& value) { return XPCObject::string(value); }
    static std::optional<std::string> fromXPC(const XPCObject& object) { return object.stringValue(); }
};

template <>
struct XPCValue<std::int64_t> {
    static constexpr XPCType xpcType = XPCType::int64;
    static XPCObject toXPC(std::int64_t value) { return XPCObject::int64(value); }
    static std::optional<std::int64_t> fromXPC(const XPCObject& object) { return object.int64Value(); }
};

template <>
struct XPCValue<std::uint64_t> {
    static constexpr XPCType xpcType = XPCType::uint64;
    static XPCObject toXPC(std::uint64_t value) { return XPCObject::uint64(value); }
    static std::optional<std::uint64_t> fromXPC(const XPCObject& object) { return object.uint64Value(); }
};

template <>
struct XPCValue<bool> {
    static constexpr XPCType xpcType = XPCType::boolean;
    static XPCObject toXPC(bool value) { return XPCObject::boolean(value); }
    static std::optional<bool> fromXPC(const XPCObject& object);
};

template <>
struct XPCValue<Date> {
    static constexpr XPCType xpcType = XPCType::date;
    static XPCObject toXPC(const Date& value);
    static std::optional<Date> fromXPC(const XPCObject& object);
};

template <>
struct XPCValue<Data> {
    static constexpr XPCType xpcType = XPCType::data;
    static XPCObject toXPC(const Data& value) { return XPCObject::data(value); }
    static std::optional<Data> fromXPC(const XPCObject& object) { return object.dataValue(); }
};

template <>
struct XPCValue<UUID> {
    static constexpr XPCType xpcType = XPCType::uuid;
    static XPCObject toXPC(const UUID& value) { return XPCObject::uuid(value); }
    static std::optional<UUID> fromXPC(const XPCObject& object) { return object.uuidValue(); }
};

template <>
struct XPCValue<double> {
    static constexpr XPCType xpcType = XPCType::double_;
    static XPCObject toXPC(double value) { return XPCObject::double_(value); }
    static std::optional<double> fromXPC(const XPCObject& object) { return object.doubleValue(); }
};

// The rules by which the value tree travels; both map kinds alike (integers
// as int64, or uint64 above the signed range).
//   lossy: XPCValue's rules above: nulls left out of arrays and dictionaries,
//          dates in whole seconds, dictionary keys cut at a NUL character; on
//          reading, a uuid reads as its text, arrays directly in arrays and
//          values that do not read are left out.
//   exact: every value as it is: null travels as the XPC null, dates keep
//          their fractions, arrays nest in arrays; reading fails as a whole
//          when any value inside has no kind in the tree (uuid, endpoint).
enum class XPCValueFidelity { lossy, exact };

XPCObject valueToXPC(const Value& value, XPCValueFidelity fidelity);
XPCObject valueToXPC(const Value::Dictionary& dictionary, XPCValueFidelity fidelity);
// nullopt when nothing reads (lossy: also for XPC null).
std::optional<Value> valueFromXPC(const XPCObject& object, XPCValueFidelity fidelity);
// The same, moving texts, data and elements out of object instead of copying.
std::optional<Value> valueFromXPC(XPCObject&& object, XPCValueFidelity fidelity);
// nullopt when object is not a dictionary or (exact) a value in it does not read.
std::optional<Value::Dictionary> dictionaryFromXPC(const XPCObject& object, XPCValueFidelity fidelity);
std::optional<Value::Dictionary> dictionaryFromXPC(XPCObject&& object, XPCValueFidelity fidelity);

// Any value of the tree, by its kind (lossy); null becomes the XPC null object.
template <>
struct XPCValue<Value> {
    static XPCObject toXPC(const Value& value) { return valueToXPC(value, XPCValueFidelity::lossy); }
    // nullopt for XPC null and endpoints.
    static std::optional<Value> fromXPC(const XPCObject& object) {
        return valueFromXPC(object, XPCValueFidelity::lossy);
    }
};

// An array of any values.
template <>
struct XPCValue<Value::Array> {
    static constexpr XPCType xpcType = XPCType::array;
    static XPCObject toXPC(const Value::Array& value);
    // nullopt when object is not an array.
    static std::optional<Value::Array> fromXPC(const XPCObject& object);
};

template <>
struct XPCValue<Value::Dictionary> {
    static constexpr XPCType xpcType = XPCType::dictionary;
    static XPCObject toXPC(const Value::Dictionary& value) { return valueToXPC(value, XPCValueFidelity::lossy); }
    // nullopt when object is not a dictionary.
    static std::optional<Value::Dictionary> fromXPC(const XPCObject& object) {
        return dictionaryFromXPC(object, XPCValueFidelity::lossy);
    }
};

// An array of one element type: reading keeps the elements of that type's
// XPC type and leaves the others out.
template <class T>
struct XPCValue<std::vector<T>> {
    static constexpr XPCType xpcType = XPCType::array;

    static XPCObject toXPC(const std::vector<T>& value) {
        XPCObject::Array elements;
        for (const auto& element : value) elements.push_back(XPCValue<T>::toXPC(element));
        return XPCObject::array(std::move(elements));
    }

    static std::optional<std::vector<T>> fromXPC(const XPCObject& object) {
        const auto* elements = object.arrayElements();
        if (!elements) return std::nullopt;
        std::vector<T> result;
        for (const auto& element : *elements) {
            if (element.type() == XPCType::array || element.type() != XPCValue<T>::xpcType) continue;
            if (auto value = XPCValue<T>::fromXPC(element)) result.push_back(std::move(*value));
        }
        return result;
    }
};

// The platform integer's reader: an int64, or a uint64 within the signed
// range; it is written as an int64.
std::optional<std::int64_t> xpcPlatformIntegerFromXPC(const XPCObject& object);

} // namespace WexFoundation

/*
 * Converts between the plain value tree and XPC messages, passing a fidelity down through the
 * recursion to choose what is dropped, shortened or refused. Writing goes through valueToXPC,
 * which calls itself for nested values. Reading goes through one template, read, with readArray
 * and readDictionary beneath it, and the constness of the object decides whether contents are
 * copied or moved. The XPCValue specialisations for trees use the lossy rules. A type that does
 * not fit gives nullopt rather than a default value.
 */
#include "WexFoundation/XPC/XPCValue.hpp"

#include <cmath>
#include <limits>
#include <type_traits>

namespace WexFoundation {

namespace {

// XPC dates are whole seconds since 2001.
Date wholeSeconds(const Date& date) { return Date{std::trunc(date.secondsSinceReferenceDate)}; }

} // namespace

// A signed integer counts as true only above zero: uint64 5 gives true, int64 -1 gives false.
// Types other than these and boolean give nullopt, which a caller can tell from false.
std::optional<bool> XPCValue<bool>::fromXPC(const XPCObject& object) {
    if (const auto value = object.uint64Value()) return *value != 0;
    if (const auto value = object.int64Value()) return *value > 0;
    return object.boolValue();
}

XPCObject XPCValue<Date>::toXPC(const Date& value) { return XPCObject::date(wholeSeconds(value)); }

std::optional<Date> XPCValue<Date>::fromXPC(const XPCObject& object) {
    const auto date = object.dateValue();
    if (!date) return std::nullopt;
    // Truncated on reading as well, since a peer may send a fraction: 2.7 becomes 2 here.
    return wholeSeconds(*date);
}

namespace {

bool isExact(XPCValueFidelity fidelity) { return fidelity == XPCValueFidelity::exact; }

Date travelling(const Date& date, XPCValueFidelity fidelity) { return isExact(fidelity) ? date : wholeSeconds(date); }

XPCObject arrayToXPC(const Value::Array& array, XPCValueFidelity fidelity) {
    XPCObject::Array elements;
    elements.reserve(array.size());
    for (const auto& element : array) {
        // Leaving out a null shifts what follows it: ["a", null, true] goes as two elements in
        // lossy mode. A nested array is still written in both modes, although the lossy reader
        // skips it.
        if (isExact(fidelity) || !element.isNull()) elements.push_back(valueToXPC(element, fidelity));
    }
    return XPCObject::array(std::move(elements));
}

// A copy of what a const object holds, or what a mutable one holds moved out.
template <class T>
std::remove_const_t<T> take(T& contents) {
    // T is deduced as const when the contents belong to a const object, so the caller's choice of
    // overload settles copy or move without a flag.
    if constexpr (std::is_const_v<T>) return contents;
    else return std::move(contents);
}

// One reader for both: Object is XPCObject (moved from) or const XPCObject (copied).
template <class Object>
std::optional<Value> read(Object& object, XPCValueFidelity fidelity);

template <class Object>
std::optional<Value::Array> readArray(Object& object, XPCValueFidelity fidelity) {
    auto* elements = object.arrayElements();
    if (!elements) return std::nullopt;
    Value::Array result;
    result.reserve(elements->size());
    for (auto& element : *elements) {
        // Without this check read would return the inner array. Lossy [[1], 2] gives [2], but an
        // array held by a dictionary inside the array is kept.
        if (!isExact(fidelity) && element.type() == XPCType::array) continue;
        // One unreadable element fails the whole exact read, while the lossy read goes on. When
        // moving, earlier elements may already have been emptied by then, so the object must not
        // be used after a failure.
        if (auto value = read(element, fidelity)) result.push_back(std::move(*value));
        else if (isExact(fidelity)) return std::nullopt;
    }
    return result;
}

template <class Object>
std::optional<Value::Dictionary> readDictionary(Object& object, XPCValueFidelity fidelity) {
    auto* entries = object.dictionaryEntries();
    if (!entries) return std::nullopt;
    Value::Dictionary result;
    result.reserve(entries->size());
    for (auto& [key, entry] : *entries) {
        // In lossy mode an entry that does not read loses its key too, but a nested dictionary
        // whose entries all drop out stays as an empty one.
        if (auto value = read(entry, fidelity)) result.set(key, std::move(*value));
        else if (isExact(fidelity)) return std::nullopt;
    }
    return result;
}

template <class Object>
std::optional<Value> read(Object& object, XPCValueFidelity fidelity) {
    // The type is settled before an accessor is called, which is what makes dereferencing the
    // results below valid.
    switch (object.type()) {
    case XPCType::null:
        if (isExact(fidelity)) return Value();
        return std::nullopt;
    case XPCType::boolean: return Value(*object.boolValue());
    case XPCType::int64: return Value(*object.int64Value());
    case XPCType::uint64: return Value(*object.uint64Value());
    case XPCType::double_: return Value(*object.doubleValue());
    case XPCType::string: return Value(take(*object.stringContents()));
    case XPCType::data: return Value(take(*object.dataContents()));
    case XPCType::date: return Value(travelling(*object.dateValue(), fidelity));
    case XPCType::uuid:
        // Text would not write back as a uuid, so the exact rules refuse it.
        if (isExact(fidelity)) return std::nullopt;
        return Value(object.uuidValue()->uuidString());
    case XPCType::array:
        if (auto array = readArray(object, fidelity)) return Value(std::move(*array));
        return std::nullopt;
    case XPCType::dictionary:
        if (auto dictionary = readDictionary(object, fidelity)) return Value(std::move(*dictionary));
        return std::nullopt;
    case XPCType::endpoint: return std::nullopt;
    }
    return std::nullopt;
}

} // namespace

XPCObject valueToXPC(const Value& value, XPCValueFidelity fidelity) {
    switch (value.kind()) {
    case Value::Kind::null: return XPCObject::null();
    case Value::Kind::boolean: return XPCObject::boolean(*value.boolValue());
    case Value::Kind::integer:
        // Both integer ranges share one kind. A value too large for int64 has no signed reading,
        // so 2^64 - 1 goes as uint64.
        if (const auto signedValue = value.integerValue()) return XPCObject::int64(*signedValue);
        return XPCObject::uint64(*value.unsignedValue());
    case Value::Kind::real: return XPCObject::double_(*value.doubleValue());
    case Value::Kind::string: return XPCObject::string(*value.stringValue());
    case Value::Kind::data: return XPCObject::data(*value.dataValue());
    case Value::Kind::date: return XPCObject::date(travelling(*value.dateValue(), fidelity));
    case Value::Kind::array: return arrayToXPC(*value.arrayValue(), fidelity);
    case Value::Kind::dictionary: return valueToXPC(*value.dictionaryValue(), fidelity);
    }
    return XPCObject::null();
}

XPCObject valueToXPC(const Value::Dictionary& dictionary, XPCValueFidelity fidelity) {
    XPCObject::Dictionary entries;
    for (const auto& entry : dictionary) {
        // Cutting can make two keys equal: "k\0x" and "k" both become "k", and insert_or_assign
        // lets the later one in iteration order win. Without a NUL, find gives npos and substr
        // keeps the whole key.
        if (isExact(fidelity)) {
            entries.emplace(entry.key, valueToXPC(entry.value, fidelity));
        } else if (!entry.value.isNull()) {
            // Keys end at their first NUL character, as XPC keys do.
            entries.insert_or_assign(entry.key.substr(0, entry.key.find('\0')), valueToXPC(entry.value, fidelity));
        }
    }
    return XPCObject::dictionary(std::move(entries));
}

std::optional<Value> valueFromXPC(const XPCObject& object, XPCValueFidelity fidelity) { return read(object, fidelity); }

// Inside the body object is a named, non-const lvalue, so read is instantiated for XPCObject and
// moves; the const overload gets the copying reader.
std::optional<Value> valueFromXPC(XPCObject&& object, XPCValueFidelity fidelity) { return read(object, fidelity); }

std::optional<Value::Dictionary> dictionaryFromXPC(const XPCObject& object, XPCValueFidelity fidelity) {
    return readDictionary(object, fidelity);
}

std::optional<Value::Dictionary> dictionaryFromXPC(XPCObject&& object, XPCValueFidelity fidelity) {
    return readDictionary(object, fidelity);
}

XPCObject XPCValue<Value::Array>::toXPC(const Value::Array& value) { return arrayToXPC(value, XPCValueFidelity::lossy); }

std::optional<Value::Array> XPCValue<Value::Array>::fromXPC(const XPCObject& object) {
    return readArray(object, XPCValueFidelity::lossy);
}

std::optional<std::int64_t> xpcPlatformIntegerFromXPC(const XPCObject& object) {
    if (const auto value = object.int64Value()) return value;
    // The limit converts to unsigned unchanged, so 2^63 - 1 passes and 2^63 gives nullopt instead
    // of being cast to a negative number.
    if (const auto value = object.uint64Value(); value && *value <= std::numeric_limits<std::int64_t>::max()) {
        return static_cast<std::int64_t>(*value);
    }
    return std::nullopt;
}

} // namespace WexFoundation

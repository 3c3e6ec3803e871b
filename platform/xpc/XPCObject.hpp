#pragma once

// The value that every message of the XPC layer carries: null, booleans,
// signed and unsigned 64-bit integers, doubles, text, byte data, dates,
// UUIDs, arrays, text-keyed dictionaries and endpoints (a reference to an
// object in another process). It mirrors the platform's XPC object types, so
// that plain values and records convert to it one to one.
//
// Reading is typed and strict: each accessor answers only for its own type
// and gives std::nullopt for any other, so a value of the wrong type reads as
// absent, never as a silent zero or empty text.
//
//   XPCObject message = XPCObject::dictionary({{"level", XPCObject::int64(80)}});
//   if (const XPCObject* level = message.find("level")) {
//       std::optional<std::int64_t> value = level->int64Value();
//   }

#include "platform/xpc/XPCEndpoint.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexBase/UUID.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform::xpc {

class XPCObject {
public:
    enum class Type { null, boolean, int64, uint64, double_, string, data, date, uuid, array, dictionary, endpoint };

    using Array = std::vector<XPCObject>;
    // Dictionaries have no order of their own; keys are kept sorted so that the
    // wire form of a dictionary is always the same.
    using Dictionary = std::map<std::string, XPCObject>;

    // The null object.
    XPCObject() = default;

    static XPCObject null() { return XPCObject(); }
    static XPCObject boolean(bool value) { return XPCObject(Storage(value)); }
    static XPCObject int64(std::int64_t value) { return XPCObject(Storage(value)); }
    static XPCObject uint64(std::uint64_t value) { return XPCObject(Storage(value)); }
    static XPCObject double_(double value) { return XPCObject(Storage(value)); }
    // Text ends at its first NUL character, as a C string would.
    static XPCObject string(std::string_view text);
    static XPCObject data(WexBase::Data bytes) { return XPCObject(Storage(std::move(bytes))); }
    static XPCObject date(WexBase::Date date) { return XPCObject(Storage(date)); }
    static XPCObject uuid(const WexBase::UUID& uuid) { return XPCObject(Storage(uuid)); }
    static XPCObject array(Array elements = {}) { return XPCObject(Storage(std::move(elements))); }
    static XPCObject dictionary(Dictionary entries = {}) { return XPCObject(Storage(std::move(entries))); }
    static XPCObject endpoint(XPCEndpoint endpoint) { return XPCObject(Storage(std::move(endpoint))); }

    Type type() const { return static_cast<Type>(storage_.index()); }
    bool isNull() const { return type() == Type::null; }

    // Each gives the value only when the object is of that type.
    std::optional<bool> boolValue() const { return get<bool>(); }
    std::optional<std::int64_t> int64Value() const { return get<std::int64_t>(); }
    std::optional<std::uint64_t> uint64Value() const { return get<std::uint64_t>(); }
    std::optional<double> doubleValue() const { return get<double>(); }
    std::optional<std::string> stringValue() const { return get<std::string>(); }
    std::optional<WexBase::Data> dataValue() const { return get<WexBase::Data>(); }
    std::optional<WexBase::Date> dateValue() const { return get<WexBase::Date>(); }
    std::optional<WexBase::UUID> uuidValue() const { return get<WexBase::UUID>(); }
    std::optional<XPCEndpoint> endpointValue() const { return get<XPCEndpoint>(); }

    // The text, bytes, elements or entries without a copy; nullptr for another type.
    const std::string* stringContents() const { return std::get_if<std::string>(&storage_); }
    const WexBase::Data* dataContents() const { return std::get_if<WexBase::Data>(&storage_); }
    const Array* arrayElements() const { return std::get_if<Array>(&storage_); }
    const Dictionary* dictionaryEntries() const { return std::get_if<Dictionary>(&storage_); }
    // The same for changing them in place, or moving them out.
    std::string* stringContents() { return std::get_if<std::string>(&storage_); }
    WexBase::Data* dataContents() { return std::get_if<WexBase::Data>(&storage_); }
    Array* arrayElements() { return std::get_if<Array>(&storage_); }
    Dictionary* dictionaryEntries() { return std::get_if<Dictionary>(&storage_); }

    // The entry under key of a dictionary; nullptr when absent or when this is
    // not a dictionary.
    const XPCObject* find(const std::string& key) const;

    // A short description for log lines, e.g. "int64(3)" or "dictionary(2 entries)".
    std::string debugDescription() const;

    friend bool operator==(const XPCObject&, const XPCObject&) = default;

private:
    // The order of the alternatives follows Type.
    using Storage = std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, std::string,
                                 WexBase::Data, WexBase::Date, WexBase::UUID, Array, Dictionary,
                                 XPCEndpoint>;

    explicit XPCObject(Storage storage) : storage_(std::move(storage)) {}

    template <class T>
    std::optional<T> get() const {
        if (const T* value = std::get_if<T>(&storage_)) return *value;
        return std::nullopt;
    }

    Storage storage_;
};

// The name of a type, for log lines and errors: "int64", "dictionary" ...
const char* typeName(XPCObject::Type type);

} // namespace platform::xpc

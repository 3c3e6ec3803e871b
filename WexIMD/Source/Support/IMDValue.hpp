#pragma once

// The property-list values that mobile-device replies are made of: null,
// boolean, integer, real, string, data, date, array and dictionary. Replies are
// built and read as IMDValue trees and cross the process boundary as XML
// property lists (libplist does the text form).
//
// Limits, the same wherever a value enters (a device's reply, a server's
// output): text is free of NUL characters, dates lie within what the format
// library holds (whole seconds in 32 bits around 2001, finite), and nesting
// is bounded: server output by the base layer's reader limit
// (WexBase::Value::kMaximumNestingDepth), device values by
// kIMDMaximumDeviceValueDepth, so that every reply fits on the session bus.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace WexIMD {

// The most containers nested in one another in a device value that servers
// pass on (a dictionary of numbers nests one). Replies travel on the session bus, whose messages
// nest at most 64 containers, variants included: about three per dictionary
// level, with a few taken by the reply's own wrapping.
inline constexpr std::size_t kIMDMaximumDeviceValueDepth = 16;

// A property-list date: seconds since 2001-01-01 00:00:00 UTC.
struct IMDDate {
    double secondsSinceReferenceDate = 0;

    static IMDDate now();
    friend bool operator==(const IMDDate&, const IMDDate&) = default;
};

class IMDValue {
public:
    using Array = std::vector<IMDValue>;
    using Dictionary = std::map<std::string, IMDValue>;
    using Data = std::vector<std::uint8_t>;

    IMDValue() = default;
    IMDValue(bool value) : storage_(value) {}
    IMDValue(int value) : storage_(std::int64_t{value}) {}
    IMDValue(std::int64_t value) : storage_(value) {}
    IMDValue(std::uint32_t value) : storage_(std::int64_t{value}) {}
    IMDValue(double value) : storage_(value) {}
    IMDValue(const char* value) : storage_(std::string(value)) {}
    IMDValue(std::string value) : storage_(std::move(value)) {}
    IMDValue(Data value) : storage_(std::move(value)) {}
    IMDValue(IMDDate value) : storage_(value) {}
    IMDValue(Array value) : storage_(std::move(value)) {}
    IMDValue(Dictionary value) : storage_(std::move(value)) {}

    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }

    // Typed views: null when the value is of another kind.
    const bool* boolean() const { return std::get_if<bool>(&storage_); }
    const std::int64_t* integer() const { return std::get_if<std::int64_t>(&storage_); }
    const double* real() const { return std::get_if<double>(&storage_); }
    const std::string* string() const { return std::get_if<std::string>(&storage_); }
    const Data* data() const { return std::get_if<Data>(&storage_); }
    const IMDDate* date() const { return std::get_if<IMDDate>(&storage_); }
    const Array* array() const { return std::get_if<Array>(&storage_); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&storage_); }
    Array* array() { return std::get_if<Array>(&storage_); }
    Dictionary* dictionary() { return std::get_if<Dictionary>(&storage_); }

    // The entry under key of a dictionary value; null for a missing key or a
    // value that is no dictionary.
    const IMDValue* find(const std::string& key) const;

    // The value's shape for diagnostics: its kind and, for a dictionary, its
    // keys; never its content, which may identify a device.
    std::string shapeDescription() const;

    friend bool operator==(const IMDValue&, const IMDValue&) = default;

private:
    std::variant<std::monostate, bool, std::int64_t, double, std::string, Data, IMDDate, Array,
                 Dictionary>
        storage_;
};

// The value as an XML property list (format version 1.0); nullopt when the
// value holds a null (property lists have none), text with a NUL character or
// a date outside the format's range anywhere.
std::optional<std::string> IMDSerializeXMLPropertyList(const IMDValue& value);

// Parses a property list in XML or binary form; nullopt for anything else and
// for lists beyond the limits above. Input that would make libplist end the
// process (deep nesting, cycles, NUL characters) is refused before it
// reaches the library.
std::optional<IMDValue> IMDParsePropertyList(const void* bytes, std::size_t length);
inline std::optional<IMDValue> IMDParsePropertyList(const std::string& text) {
    return IMDParsePropertyList(text.data(), text.size());
}

} // namespace WexIMD

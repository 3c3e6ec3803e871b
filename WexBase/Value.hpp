#pragma once

// The neutral value tree: the one in-memory form that keyed records encode to
// and decode from, and that is written as JSON (ValueJSON), as XML or binary
// property lists (ValuePropertyList), carried in IPC messages and stored in
// settings.
//
// A value is one of: null, boolean, integer, real (double), string (UTF-8
// text), data (bytes), date, array or dictionary. Integers hold the whole
// signed 64-bit range and, beyond it, unsigned values up to 2^64 - 1 (some
// stored files hold them); both are of kind integer.
//
// Dictionaries keep their keys in insertion order (records encode their keys
// in field order, and some stored files must keep key order) but two
// dictionaries are equal when they hold the same keys with equal values, in
// any order.
//
// Typed accessors never convert between kinds: a value of another kind reads
// as absent (std::nullopt or nullptr). The one exception is numberValue(),
// which reads integers and reals alike.
//
//   Value record = Value::Dictionary{{"name", "Left"}, {"level", 80}};
//   if (const auto level = record["level"].integerValue()) ...
//   record.dictionaryValue()->set("charging", true);

#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace WexBase {

class Value {
public:
    enum class Kind { null, boolean, integer, real, string, data, date, array, dictionary };

    // Readers of outside input (JSON, property lists) refuse deeper nesting.
    static constexpr std::size_t kMaximumNestingDepth = 512;

    using Array = std::vector<Value>;

    // Text keys to values, in insertion order; equality ignores the order.
    class Dictionary {
    public:
        struct Entry;
        using const_iterator = std::vector<Entry>::const_iterator;

        Dictionary();
        // Later duplicates of a key replace the earlier value in its place.
        Dictionary(std::initializer_list<std::pair<std::string, Value>> entries);
        Dictionary(const Dictionary&);
        Dictionary(Dictionary&&) noexcept;
        Dictionary& operator=(const Dictionary&);
        Dictionary& operator=(Dictionary&&) noexcept;
        ~Dictionary();

        std::size_t size() const;
        bool empty() const;
        bool contains(std::string_view key) const;
        // The value under key, or nullptr.
        const Value* find(std::string_view key) const;
        Value* find(std::string_view key);
        // Replaces the value of an existing key in its place, else appends.
        void set(std::string key, Value value);
        void reserve(std::size_t count);
        // Returns whether the key was present.
        bool remove(std::string_view key);
        // The value under key, appending a null value when absent.
        Value& operator[](std::string_view key);
        std::vector<std::string> keys() const;

        const_iterator begin() const;
        const_iterator end() const;

        friend bool operator==(const Dictionary& a, const Dictionary& b);

    private:
        struct KeyHash {
            using is_transparent = void;
            std::size_t operator()(std::string_view key) const noexcept;
        };
        // Records have a few keys, where a scan beats hashing; larger
        // dictionaries get an index from this size on.
        static constexpr std::size_t kIndexedFrom = 32;
        using Index = std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>>;
        std::ptrdiff_t position(std::string_view key) const;
        void reindex();

        std::vector<Entry> entries_;
        // Null while entries_ is smaller than kIndexedFrom.
        std::unique_ptr<Index> index_;
    };

    Value() noexcept = default; // null
    Value(std::nullptr_t) noexcept {}
    Value(bool value) : storage_(value) {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Value(T value) : storage_(std::int64_t{0}) {
        if constexpr (std::is_signed_v<T>) {
            storage_ = static_cast<std::int64_t>(value);
        } else {
            setUnsigned(static_cast<std::uint64_t>(value));
        }
    }
    Value(double value) : storage_(value) {}
    Value(const char* text) : storage_(std::string(text)) {}
    Value(std::string text) : storage_(std::move(text)) {}
    Value(std::string_view text) : storage_(std::string(text)) {}
    Value(Data data) : storage_(std::move(data)) {}
    Value(Date date) : storage_(date) {}
    Value(Array array) : storage_(std::move(array)) {}
    Value(Dictionary dictionary) : storage_(std::move(dictionary)) {}

    Kind kind() const;
    bool isNull() const { return std::holds_alternative<std::monostate>(storage_); }

    std::optional<bool> boolValue() const;
    // Integers within the signed 64-bit range.
    std::optional<std::int64_t> integerValue() const;
    // Integers that are not negative, up to 2^64 - 1.
    std::optional<std::uint64_t> unsignedValue() const;
    // Reals only.
    std::optional<double> doubleValue() const;
    // Reals, and integers converted to double.
    std::optional<double> numberValue() const;
    const std::string* stringValue() const;
    const Data* dataValue() const;
    std::optional<Date> dateValue() const;
    const Array* arrayValue() const;
    Array* arrayValue();
    const Dictionary* dictionaryValue() const;
    Dictionary* dictionaryValue();

    // The member under key of a dictionary; a shared null value when this is
    // not a dictionary or has no such key, so lookups can be chained.
    const Value& operator[](std::string_view key) const;
    // The element at index of an array; the shared null value when out of range.
    const Value& operator[](std::size_t index) const;

    // A readable one-line form for logs and test failures (JSON-like; data
    // and dates in angle brackets). Not a stored form.
    std::string description() const;

    friend bool operator==(const Value& a, const Value& b);

private:
    struct LargeUnsigned { // only values above INT64_MAX, so equal integers compare equal
        std::uint64_t value;
        friend bool operator==(LargeUnsigned, LargeUnsigned) = default;
    };
    void setUnsigned(std::uint64_t value);

    std::variant<std::monostate, bool, std::int64_t, LargeUnsigned, double, std::string, Data, Date, Array,
                 Dictionary>
        storage_;
};

struct Value::Dictionary::Entry {
    std::string key;
    Value value;
};

std::string_view kindName(Value::Kind kind);
std::ostream& operator<<(std::ostream& stream, const Value& value);

} // namespace WexBase

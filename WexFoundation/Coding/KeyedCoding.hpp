#pragma once

// The keyed coding layer: records encode to and decode from the neutral value
// tree (WexFoundation::Value) through light encoder and decoder handles, and
// the tree is written as JSON or property lists (see ValueCoding.hpp).
//
// A record declares encode()/decode() against Coding/Forward.hpp in its header
// and defines them in its .cpp from its field table (Coding/RecordFields.hpp),
// which drives the hash too. A record whose stored form is no list of fields
// (a one-key case record) writes them by hand:
//
//   void DeviceSource::encode(Coding::KeyedEncoder& e) const {
//       e.nestedRecord("cloud").encode("hostID", hostID);          // {"cloud": {"hostID": ...}}
//   }
//   DeviceSource DeviceSource::decode(Coding::KeyedDecoder& d) {
//       Coding::PathNode node;
//       const auto found = d.decodeCase({"local", "cloud"}, Coding::OneKeyRule::caseKeysOnly, node);
//       ... found.values.decode<std::string>("hostID") ...
//   }
//
// Rules (the same for every record):
// - an absent optional writes no key (never a null); decodeIfPresent() reads a
//   missing key or a null as absent;
// - decode() of a missing key fails with keyNotFound, of a null with
//   valueNotFound, of a value of another type with typeMismatch; keys the
//   record does not read are ignored;
// - enumerations with raw values (EnumTraits, Records/EnumTable.hpp) are coded as
//   the raw value; one that names no case fails with dataCorrupted;
// - enumerations without raw values and those with associated values are
//   one-key records named after the case ({"charge": {"_0": 30}});
//   decodeCase() fails with typeMismatch "Invalid number of keys found,
//   expected one." unless exactly one key names a case;
// - lists and sets are arrays; maps with text keys are records;
// - data and dates are the tree's own kinds; where JSON gave Base64 text or a
//   number (seconds since 2001) in their place, decoding takes those too.
//
// A type coded as one value (not a record) defines encode(Coding::Encoder&)
// and decode(Coding::Decoder&) instead; a type that cannot be changed gets a
// Codable<T> specialisation. Every failure throws DecodingError with the path.

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Base.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexFoundation/Records/FiniteDouble.hpp"
#include "WexFoundation/Records/NotHashable.hpp"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace WexBase {
class Value;
class UUID;
} // namespace WexBase

#include "WexFoundation/Base.hpp"

namespace WexFoundation::Coding {

// One step of the path from the top-level value; nodes live on the stack of
// the encoders and decoders and are turned into a CodingPath only on failure.
struct PathNode {
    const PathNode* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool isIndex = false;
};

CodingPath makePath(const PathNode* node);

// A single-value slot being written.
class Encoder {
public:
    Encoder(Value& slot, const PathNode* path) : slot_(&slot), path_(path) {}

    void encodeNull();
    void encodeBool(bool value);
    void encodeInteger(std::int64_t value);
    void encodeUnsigned(std::uint64_t value);
    void encodeDouble(double value);
    void encodeString(std::string_view value);
    void encodeData(const Data& value);
    void encodeDate(Date value);
    // Writes any value of the tree as it is.
    void encodeValue(const Value& value);
    KeyedEncoder keyed();
    UnkeyedEncoder unkeyed();

    template <class T>
    void encode(const T& value) {
        Codable<T>::encode(*this, value);
    }

    CodingPath codingPath() const { return makePath(path_); }

private:
    Value* slot_;
    const PathNode* path_;
};

// A single value being read.
class Decoder {
public:
    Decoder(const Value& value, const PathNode* path) : value_(&value), path_(path) {}

    bool isNull() const;
    bool decodeBool() const;
    std::int64_t decodeInteger() const;
    std::uint64_t decodeUnsigned() const;
    double decodeDouble() const;
    std::string decodeString() const;
    Data decodeData() const;
    Date decodeDate() const;
    KeyedDecoder keyed() const;
    UnkeyedDecoder unkeyed() const;
    // The value of the tree as it is, for types that read it themselves.
    const Value& value() const { return *value_; }

    template <class T>
    T decode() const {
        return Codable<T>::decode(*this);
    }

    CodingPath codingPath() const { return makePath(path_); }
    [[noreturn]] void throwDataCorrupted(const std::string& description) const;
    [[noreturn]] void throwTypeMismatch(std::string_view expected) const;

private:
    const Value* value_;
    const PathNode* path_;
};

class KeyedEncoder {
public:
    KeyedEncoder(Value& dictionary, const PathNode* path) : dictionary_(&dictionary), path_(path) {}

    template <class T>
    void encode(std::string_view key, const T& value) {
        const PathNode node{path_, key};
        Encoder encoder(slot(key), &node);
        Codable<T>::encode(encoder, value);
    }
    // Writes the key only when the value is present.
    template <class T>
    void encode(std::string_view key, const std::optional<T>& value) {
        if (value) encode(key, *value);
    }
    // A record nested under key (the value of a one-key case record).
    KeyedEncoder nestedRecord(std::string_view key);
    // Writes the one-key record {caseName: {}} of a case without values.
    void encodeCase(std::string_view caseName) { (void)nestedRecord(caseName); }
    // A slot under key for a type that writes its value itself; writing
    // nothing into it leaves an empty record under the key.
    Encoder slotEncoder(std::string_view key, const PathNode& node);

    CodingPath codingPath() const { return makePath(path_); }

private:
    Value& slot(std::string_view key);

    Value* dictionary_;
    const PathNode* path_;
};

class KeyedDecoder {
public:
    KeyedDecoder(const Value& dictionary, const PathNode* path) : dictionary_(&dictionary), path_(path) {}

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    std::vector<std::string> allKeys() const;

    template <class T>
    T decode(std::string_view key) const {
        const Value* value = find(key);
        if constexpr (requires { Codable<T>::missingValue(); }) {
            if (value == nullptr || isNull(*value)) return Codable<T>::missingValue();
        }
        if (value == nullptr) throwKeyNotFound(key);
        const PathNode node{path_, key};
        return Codable<T>::decode(Decoder(*value, &node));
    }
    // Absent for a missing key or a null.
    template <class T>
    std::optional<T> decodeIfPresent(std::string_view key) const {
        const Value* value = find(key);
        if (value == nullptr || isNull(*value)) return std::nullopt;
        const PathNode node{path_, key};
        return Codable<T>::decode(Decoder(*value, &node));
    }
    // The record under key; fails like decode() when missing or not a record.
    KeyedDecoder nestedRecord(std::string_view key, const PathNode& node) const;

    // Reads this record as a one-key case record: returns the name of the one
    // case it holds and that case's values as a record (through `values`,
    // whose path node the caller keeps alive).
    DecodedCase decodeCase(std::initializer_list<std::string_view> caseNames, OneKeyRule rule, PathNode& node) const;
    template <class E>
    DecodedCase decodeCase(OneKeyRule rule, PathNode& node) const;

    CodingPath codingPath() const { return makePath(path_); }
    [[noreturn]] void throwDataCorrupted(std::string_view key, const std::string& description) const;

private:
    const Value* find(std::string_view key) const;
    static bool isNull(const Value& value);
    [[noreturn]] void throwKeyNotFound(std::string_view key) const;
    DecodedCase decodeCase(const std::string_view* names, std::size_t count, OneKeyRule rule, PathNode& node) const;

    const Value* dictionary_;
    const PathNode* path_;
};

// The case a one-key record names, and that case's values.
struct DecodedCase {
    std::string_view name;
    KeyedDecoder values;
};

class UnkeyedEncoder {
public:
    UnkeyedEncoder(Value& array, const PathNode* path) : array_(&array), path_(path) {}

    template <class T>
    void encode(const T& value) {
        const PathNode node{path_, {}, count(), true};
        Encoder encoder(append(), &node);
        Codable<T>::encode(encoder, value);
    }

private:
    std::size_t count() const;
    Value& append();

    Value* array_;
    const PathNode* path_;
};

class UnkeyedDecoder {
public:
    UnkeyedDecoder(const Value& array, const PathNode* path) : array_(&array), path_(path) {}

    std::size_t count() const;

    template <class T>
    T decode(std::size_t index) const {
        const PathNode node{path_, {}, index, true};
        return Codable<T>::decode(Decoder(element(index), &node));
    }

private:
    const Value& element(std::size_t index) const;

    const Value* array_;
    const PathNode* path_;
};

// ---- What makes a type codable -------------------------------------------------

template <class T>
concept KeyedRecord = requires(const T& value, KeyedEncoder& encoder, KeyedDecoder& decoder) {
    value.encode(encoder);
    { T::decode(decoder) } -> std::same_as<T>;
};

template <class T>
concept SingleValueCodable = requires(const T& value, Encoder& encoder, Decoder& decoder) {
    value.encode(encoder);
    { T::decode(decoder) } -> std::same_as<T>;
};

template <KeyedRecord T>
struct Codable<T> {
    static void encode(Encoder& encoder, const T& value) {
        KeyedEncoder keyed = encoder.keyed();
        value.encode(keyed);
    }
    static T decode(const Decoder& decoder) {
        KeyedDecoder keyed = decoder.keyed();
        return T::decode(keyed);
    }
};

template <SingleValueCodable T>
    requires(!KeyedRecord<T>)
struct Codable<T> {
    static void encode(Encoder& encoder, const T& value) { value.encode(encoder); }
    static T decode(const Decoder& decoder) {
        Decoder copy = decoder;
        return T::decode(copy);
    }
    // A type that reads a missing key or a null as a value of its own.
    static T missingValue()
        requires requires { T::missingValue(); }
    {
        return T::missingValue();
    }
};

template <>
struct Codable<bool> {
    static void encode(Encoder& encoder, bool value) { encoder.encodeBool(value); }
    static bool decode(const Decoder& decoder) { return decoder.decodeBool(); }
};

[[noreturn]] void throwNumberDoesNotFit(const Decoder& decoder, std::string_view typeName);

template <std::integral T>
    requires(!std::same_as<T, bool>)
struct Codable<T> {
    static void encode(Encoder& encoder, T value) {
        if constexpr (std::is_signed_v<T>) {
            encoder.encodeInteger(value);
        } else {
            encoder.encodeUnsigned(value);
        }
    }
    static T decode(const Decoder& decoder) {
        if constexpr (std::is_signed_v<T>) {
            const std::int64_t value = decoder.decodeInteger();
            if (value < std::numeric_limits<T>::min() || value > std::numeric_limits<T>::max()) {
                throwNumberDoesNotFit(decoder, "signed integer");
            }
            return static_cast<T>(value);
        } else {
            const std::uint64_t value = decoder.decodeUnsigned();
            if (value > std::numeric_limits<T>::max()) throwNumberDoesNotFit(decoder, "unsigned integer");
            return static_cast<T>(value);
        }
    }
};

template <>
struct Codable<double> {
    static void encode(Encoder& encoder, double value) { encoder.encodeDouble(value); }
    static double decode(const Decoder& decoder) { return decoder.decodeDouble(); }
};

// A number that is not finite fails with dataCorrupted (NonFiniteNumberError's text).
template <>
struct Codable<FiniteDouble> {
    static void encode(Encoder& encoder, FiniteDouble value) { encoder.encodeDouble(value.value()); }
    static FiniteDouble decode(const Decoder& decoder);
};

template <>
struct Codable<std::string> {
    static void encode(Encoder& encoder, const std::string& value) { encoder.encodeString(value); }
    static std::string decode(const Decoder& decoder) { return decoder.decodeString(); }
};

template <>
struct Codable<Data> {
    static void encode(Encoder& encoder, const Data& value) { encoder.encodeData(value); }
    static Data decode(const Decoder& decoder) { return decoder.decodeData(); }
};

template <>
struct Codable<Date> {
    static void encode(Encoder& encoder, Date value) { encoder.encodeDate(value); }
    static Date decode(const Decoder& decoder) { return decoder.decodeDate(); }
};

// The upper-case text form.
template <>
struct Codable<UUID> {
    static void encode(Encoder& encoder, const UUID& value);
    static UUID decode(const Decoder& decoder);
};

template <>
struct Codable<Value> {
    static void encode(Encoder& encoder, const Value& value) { encoder.encodeValue(value); }
    static Value decode(const Decoder& decoder);
};

template <class T>
struct Codable<std::optional<T>> {
    static void encode(Encoder& encoder, const std::optional<T>& value) {
        if (value) {
            Codable<T>::encode(encoder, *value);
        } else {
            encoder.encodeNull();
        }
    }
    static std::optional<T> decode(const Decoder& decoder) {
        if (decoder.isNull()) return std::nullopt;
        return Codable<T>::decode(decoder);
    }
};

// The equality-neutral wrappers code exactly as the value they hold.
template <class T>
struct Codable<NotHashable<T>> {
    static void encode(Encoder& encoder, const NotHashable<T>& value) { Codable<T>::encode(encoder, value.wrappedValue); }
    static NotHashable<T> decode(const Decoder& decoder) { return {Codable<T>::decode(decoder)}; }
};

template <class T>
struct Codable<NotEquatable<T>> {
    static void encode(Encoder& encoder, const NotEquatable<T>& value) { Codable<T>::encode(encoder, value.wrappedValue); }
    static NotEquatable<T> decode(const Decoder& decoder) { return {Codable<T>::decode(decoder)}; }
};

[[noreturn]] void throwInvalidRawValue(const Decoder& decoder, std::string_view typeName, const std::string& raw);

template <RawValueEnum E>
struct Codable<E> {
    static void encode(Encoder& encoder, E value) {
        if constexpr (std::is_same_v<EnumRawType<E>, std::string_view>) {
            encoder.encodeString(rawValue(value));
        } else {
            encoder.encodeInteger(rawValue(value));
        }
    }
    static E decode(const Decoder& decoder) {
        if constexpr (std::is_same_v<EnumRawType<E>, std::string_view>) {
            const std::string raw = decoder.decodeString();
            if (const auto value = fromRawValue<E>(raw)) return *value;
            throwInvalidRawValue(decoder, enumTypeName<E>(), "\"" + raw + "\"");
        } else {
            const std::int64_t raw = decoder.decodeInteger();
            if (const auto value = fromRawValue<E>(raw)) return *value;
            throwInvalidRawValue(decoder, enumTypeName<E>(), std::to_string(raw));
        }
    }
};

template <class E>
DecodedCase KeyedDecoder::decodeCase(OneKeyRule rule, PathNode& node) const {
    constexpr auto count = std::size(EnumTraits<E>::cases);
    std::string_view names[count];
    for (std::size_t i = 0; i < count; ++i) names[i] = EnumTraits<E>::cases[i].name;
    return decodeCase(names, count, rule, node);
}

// How a caseless enumeration counts its keys: EnumTraits<E>::oneKeyRule when
// given, else only the keys that name a case.
template <CaseNameEnum E>
constexpr OneKeyRule oneKeyRule() {
    if constexpr (requires { EnumTraits<E>::oneKeyRule; }) {
        return EnumTraits<E>::oneKeyRule;
    } else {
        return OneKeyRule::caseKeysOnly;
    }
}

template <CaseNameEnum E>
struct Codable<E> {
    static void encode(Encoder& encoder, E value) { encoder.keyed().encodeCase(caseName(value)); }
    static E decode(const Decoder& decoder) {
        PathNode node;
        const auto found = decoder.keyed().template decodeCase<E>(oneKeyRule<E>(), node);
        return *fromCaseName<E>(found.name);
    }
};

template <class T>
struct Codable<std::vector<T>> {
    static void encode(Encoder& encoder, const std::vector<T>& values) {
        UnkeyedEncoder list = encoder.unkeyed();
        for (const auto& value : values) list.encode(value);
    }
    static std::vector<T> decode(const Decoder& decoder) {
        const UnkeyedDecoder list = decoder.unkeyed();
        std::vector<T> values;
        values.reserve(list.count());
        for (std::size_t i = 0; i < list.count(); ++i) values.push_back(list.decode<T>(i));
        return values;
    }
};

template <class Set>
struct SetCodable {
    using T = typename Set::value_type;
    static void encode(Encoder& encoder, const Set& values) {
        UnkeyedEncoder list = encoder.unkeyed();
        for (const auto& value : values) list.encode(value);
    }
    static Set decode(const Decoder& decoder) {
        const UnkeyedDecoder list = decoder.unkeyed();
        Set values;
        for (std::size_t i = 0; i < list.count(); ++i) values.insert(list.decode<T>(i));
        return values;
    }
};

template <class T>
struct Codable<std::set<T>> : SetCodable<std::set<T>> {};
template <class T>
struct Codable<std::unordered_set<T>> : SetCodable<std::unordered_set<T>> {};

template <class Map>
struct TextKeyedMapCodable {
    using T = typename Map::mapped_type;
    static void encode(Encoder& encoder, const Map& values) {
        KeyedEncoder record = encoder.keyed();
        for (const auto& [key, value] : values) record.encode(key, value);
    }
    static Map decode(const Decoder& decoder) {
        const KeyedDecoder record = decoder.keyed();
        Map values;
        for (const auto& key : record.allKeys()) values.emplace(key, record.decode<T>(key));
        return values;
    }
};

template <class T>
struct Codable<std::map<std::string, T>> : TextKeyedMapCodable<std::map<std::string, T>> {};
template <class T>
struct Codable<std::unordered_map<std::string, T>> : TextKeyedMapCodable<std::unordered_map<std::string, T>> {};

} // namespace WexFoundation::Coding

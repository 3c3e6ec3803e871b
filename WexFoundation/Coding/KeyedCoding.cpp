#include "WexFoundation/Coding/KeyedCoding.hpp"

#include "WexFoundation/Base.hpp"
#include "WexBase/UUID.hpp"
#include "WexBase/Value.hpp"

#include <cmath>

namespace WexFoundation::Coding {

namespace {

const Value& nullValue() {
    static const Value null;
    return null;
}

// "a string", "an array" ... as the type-mismatch texts name what was found.
std::string foundDescription(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return "a boolean";
    case Value::Kind::integer: return "a number";
    case Value::Kind::real: return "a number";
    case Value::Kind::string: return "a string";
    case Value::Kind::data: return "data";
    case Value::Kind::date: return "a date";
    case Value::Kind::array: return "an array";
    case Value::Kind::dictionary: return "a dictionary";
    }
    return "an unknown value";
}

[[noreturn]] void throwMismatch(const Value& value, const PathNode* path, std::string_view expected) {
    if (value.isNull()) {
        throw DecodingError(DecodingError::Kind::valueNotFound, makePath(path),
                            "Expected " + std::string(expected) + " value but found null instead.");
    }
    throw DecodingError(DecodingError::Kind::typeMismatch, makePath(path),
                        "Expected to decode " + std::string(expected) + " but found " + foundDescription(value) +
                            " instead.");
}

// A real that holds a whole number (JSON may give 60.0 for an integer field).
std::optional<double> wholeReal(const Value& value) {
    const auto real = value.doubleValue();
    if (!real || !std::isfinite(*real) || std::trunc(*real) != *real) return std::nullopt;
    return real;
}

} // namespace

DecodingError::DecodingError(Kind kind, CodingPath codingPath, std::string debugDescription)
    : Error("The data couldn't be read at " + describe(codingPath) + ": " + debugDescription), kind_(kind),
      codingPath_(std::move(codingPath)), debugDescription_(std::move(debugDescription)) {}

std::string describe(const CodingPath& path) {
    if (path.empty()) return "<root>";
    std::string text;
    for (const auto& step : path) {
        if (!text.empty()) text += '.';
        text += step;
    }
    return text;
}

CodingPath makePath(const PathNode* node) {
    CodingPath path;
    for (; node != nullptr; node = node->parent) {
        if (node->isIndex) {
            path.push_back("Index " + std::to_string(node->index));
        } else if (!node->key.empty() || node->parent != nullptr) {
            path.emplace_back(node->key);
        }
    }
    return CodingPath(path.rbegin(), path.rend());
}

void throwNumberDoesNotFit(const Decoder& decoder, std::string_view typeName) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, decoder.codingPath(),
                        "Number " + decoder.value().description() + " does not fit in the " + std::string(typeName) +
                            " field.");
}

void throwInvalidRawValue(const Decoder& decoder, std::string_view typeName, const std::string& raw) {
    throw DecodingError(DecodingError::Kind::dataCorrupted, decoder.codingPath(),
                        "Cannot initialize " + std::string(typeName) + " from invalid value " + raw);
}

// ---- Encoder -------------------------------------------------------------------

void Encoder::encodeNull() { *slot_ = Value(); }
void Encoder::encodeBool(bool value) { *slot_ = Value(value); }
void Encoder::encodeInteger(std::int64_t value) { *slot_ = Value(value); }
void Encoder::encodeUnsigned(std::uint64_t value) { *slot_ = Value(value); }
void Encoder::encodeDouble(double value) { *slot_ = Value(value); }
void Encoder::encodeString(std::string_view value) { *slot_ = Value(value); }
void Encoder::encodeData(const Data& value) { *slot_ = Value(value); }
void Encoder::encodeDate(Date value) { *slot_ = Value(value); }
void Encoder::encodeValue(const Value& value) { *slot_ = value; }

KeyedEncoder Encoder::keyed() {
    if (slot_->dictionaryValue() == nullptr) *slot_ = Value(Value::Dictionary());
    return KeyedEncoder(*slot_, path_);
}

UnkeyedEncoder Encoder::unkeyed() {
    if (slot_->arrayValue() == nullptr) *slot_ = Value(Value::Array());
    return UnkeyedEncoder(*slot_, path_);
}

Value& KeyedEncoder::slot(std::string_view key) {
    auto* dictionary = dictionary_->dictionaryValue();
    dictionary->set(std::string(key), Value());
    return *dictionary->find(key);
}

KeyedEncoder KeyedEncoder::nestedRecord(std::string_view key) {
    Value& value = slot(key);
    value = Value(Value::Dictionary());
    // Nested records of one-key cases are written at once and need no path.
    return KeyedEncoder(value, path_);
}

Encoder KeyedEncoder::slotEncoder(std::string_view key, const PathNode& node) {
    Value& value = slot(key);
    value = Value(Value::Dictionary());
    return Encoder(value, &node);
}

std::size_t UnkeyedEncoder::count() const { return array_->arrayValue()->size(); }

Value& UnkeyedEncoder::append() {
    auto* array = array_->arrayValue();
    array->emplace_back();
    return array->back();
}

// ---- Decoder -------------------------------------------------------------------

bool Decoder::isNull() const { return value_->isNull(); }

bool Decoder::decodeBool() const {
    if (const auto value = value_->boolValue()) return *value;
    throwMismatch(*value_, path_, "Bool");
}

std::int64_t Decoder::decodeInteger() const {
    if (const auto value = value_->integerValue()) return *value;
    if (value_->unsignedValue()) throwNumberDoesNotFit(*this, "signed integer");
    if (const auto real = wholeReal(*value_)) {
        if (*real >= -9223372036854775808.0 && *real < 9223372036854775808.0) return static_cast<std::int64_t>(*real);
        throwNumberDoesNotFit(*this, "signed integer");
    }
    throwMismatch(*value_, path_, "Int");
}

std::uint64_t Decoder::decodeUnsigned() const {
    if (const auto value = value_->unsignedValue()) return *value;
    if (value_->integerValue()) throwNumberDoesNotFit(*this, "unsigned integer");
    if (const auto real = wholeReal(*value_)) {
        if (*real >= 0 && *real < 18446744073709551616.0) return static_cast<std::uint64_t>(*real);
        throwNumberDoesNotFit(*this, "unsigned integer");
    }
    throwMismatch(*value_, path_, "UInt");
}

double Decoder::decodeDouble() const {
    if (const auto value = value_->numberValue()) return *value;
    throwMismatch(*value_, path_, "Double");
}

std::string Decoder::decodeString() const {
    if (const auto* value = value_->stringValue()) return *value;
    throwMismatch(*value_, path_, "String");
}

Data Decoder::decodeData() const {
    if (const auto* value = value_->dataValue()) return *value;
    if (const auto* text = value_->stringValue()) {
        if (auto data = base64Decoded(*text)) return std::move(*data);
        throwDataCorrupted("Encountered Data is not valid Base64.");
    }
    throwMismatch(*value_, path_, "Data");
}

Date Decoder::decodeDate() const {
    if (const auto value = value_->dateValue()) return *value;
    if (const auto seconds = value_->numberValue()) {
        if (!std::isfinite(*seconds)) throwDataCorrupted("Encountered a date that is not a finite number.");
        return Date{*seconds};
    }
    throwMismatch(*value_, path_, "Date");
}

KeyedDecoder Decoder::keyed() const {
    if (value_->dictionaryValue() == nullptr) throwMismatch(*value_, path_, "Dictionary<String, Any>");
    return KeyedDecoder(*value_, path_);
}

UnkeyedDecoder Decoder::unkeyed() const {
    if (value_->arrayValue() == nullptr) throwMismatch(*value_, path_, "Array<Any>");
    return UnkeyedDecoder(*value_, path_);
}

void Decoder::throwDataCorrupted(const std::string& description) const {
    throw DecodingError(DecodingError::Kind::dataCorrupted, codingPath(), description);
}

void Decoder::throwTypeMismatch(std::string_view expected) const { throwMismatch(*value_, path_, expected); }

// ---- KeyedDecoder --------------------------------------------------------------

const Value* KeyedDecoder::find(std::string_view key) const { return dictionary_->dictionaryValue()->find(key); }

bool KeyedDecoder::isNull(const Value& value) { return value.isNull(); }

std::vector<std::string> KeyedDecoder::allKeys() const { return dictionary_->dictionaryValue()->keys(); }

void KeyedDecoder::throwKeyNotFound(std::string_view key) const {
    throw DecodingError(DecodingError::Kind::keyNotFound, codingPath(),
                        "No value associated with key \"" + std::string(key) + "\".");
}

void KeyedDecoder::throwDataCorrupted(std::string_view key, const std::string& description) const {
    const PathNode node{path_, key};
    throw DecodingError(DecodingError::Kind::dataCorrupted, makePath(&node), description);
}

KeyedDecoder KeyedDecoder::nestedRecord(std::string_view key, const PathNode& node) const {
    const Value* value = find(key);
    if (value == nullptr) throwKeyNotFound(key);
    return Decoder(*value, &node).keyed();
}

DecodedCase KeyedDecoder::decodeCase(std::initializer_list<std::string_view> caseNames, OneKeyRule rule,
                                            PathNode& node) const {
    return decodeCase(caseNames.begin(), caseNames.size(), rule, node);
}

DecodedCase KeyedDecoder::decodeCase(const std::string_view* names, std::size_t count, OneKeyRule rule,
                                            PathNode& node) const {
    const auto* dictionary = dictionary_->dictionaryValue();
    std::size_t caseKeys = 0;
    std::string_view found;
    for (const auto& entry : *dictionary) {
        for (std::size_t i = 0; i < count; ++i) {
            if (names[i] == entry.key) {
                ++caseKeys;
                found = names[i];
            }
        }
    }
    const std::size_t counted = rule == OneKeyRule::allKeys ? dictionary->size() : caseKeys;
    if (counted != 1 || caseKeys != 1) {
        throw DecodingError(DecodingError::Kind::typeMismatch, codingPath(),
                            "Invalid number of keys found, expected one.");
    }
    node = PathNode{path_, found};
    return DecodedCase{found, nestedRecord(found, node)};
}

// ---- Unkeyed -------------------------------------------------------------------

std::size_t UnkeyedDecoder::count() const { return array_->arrayValue()->size(); }

const Value& UnkeyedDecoder::element(std::size_t index) const {
    const auto* array = array_->arrayValue();
    return index < array->size() ? (*array)[index] : nullValue();
}

// ---- Types without members -----------------------------------------------------

void Codable<UUID>::encode(Encoder& encoder, const UUID& value) { encoder.encodeString(value.uuidString()); }

UUID Codable<UUID>::decode(const Decoder& decoder) {
    if (const auto uuid = UUID::fromString(decoder.decodeString())) return *uuid;
    decoder.throwDataCorrupted("Attempted to decode UUID from invalid UUID string.");
}

FiniteDouble Codable<FiniteDouble>::decode(const Decoder& decoder) {
    const double value = decoder.decodeDouble();
    if (!std::isfinite(value)) decoder.throwDataCorrupted(NonFiniteNumberError::message(value));
    return value;
}

Value Codable<Value>::decode(const Decoder& decoder) { return decoder.value(); }

} // namespace WexFoundation::Coding

#include "WexBase/Value.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>
#include <ostream>

namespace WexBase {

// MARK: - Dictionary

Value::Dictionary::Dictionary() = default;
Value::Dictionary::Dictionary(const Dictionary& other)
    : entries_(other.entries_), index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}
Value::Dictionary::Dictionary(Dictionary&&) noexcept = default;
Value::Dictionary& Value::Dictionary::operator=(const Dictionary& other) {
    if (this != &other) {
        entries_ = other.entries_;
        index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
    }
    return *this;
}
Value::Dictionary& Value::Dictionary::operator=(Dictionary&&) noexcept = default;
Value::Dictionary::~Dictionary() = default;

Value::Dictionary::Dictionary(std::initializer_list<std::pair<std::string, Value>> entries) {
    for (const auto& [key, value] : entries) set(key, value);
}

std::size_t Value::Dictionary::KeyHash::operator()(std::string_view key) const noexcept {
    return std::hash<std::string_view>{}(key);
}

std::size_t Value::Dictionary::size() const { return entries_.size(); }
bool Value::Dictionary::empty() const { return entries_.empty(); }
bool Value::Dictionary::contains(std::string_view key) const { return position(key) >= 0; }

std::ptrdiff_t Value::Dictionary::position(std::string_view key) const {
    if (entries_.size() < kIndexedFrom) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            if (entries_[i].key == key) return static_cast<std::ptrdiff_t>(i);
        }
        return -1;
    }
    const auto found = index_->find(key);
    return found == index_->end() ? -1 : static_cast<std::ptrdiff_t>(found->second);
}

const Value* Value::Dictionary::find(std::string_view key) const {
    const auto at = position(key);
    return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].value;
}

Value* Value::Dictionary::find(std::string_view key) {
    const auto at = position(key);
    return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].value;
}

void Value::Dictionary::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    if (index_) index_->emplace(key, entries_.size());
    entries_.push_back(Entry{std::move(key), std::move(value)});
    if (entries_.size() == kIndexedFrom) reindex();
}

void Value::Dictionary::reserve(std::size_t count) { entries_.reserve(count); }

bool Value::Dictionary::remove(std::string_view key) {
    const auto at = position(key);
    if (at < 0) return false;
    entries_.erase(entries_.begin() + at);
    reindex();
    return true;
}

void Value::Dictionary::reindex() {
    index_.reset();
    if (entries_.size() < kIndexedFrom) return;
    index_ = std::make_unique<Index>();
    index_->reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) index_->emplace(entries_[i].key, i);
}

Value& Value::Dictionary::operator[](std::string_view key) {
    if (Value* existing = find(key)) return *existing;
    set(std::string(key), Value());
    return entries_.back().value;
}

std::vector<std::string> Value::Dictionary::keys() const {
    std::vector<std::string> keys;
    keys.reserve(entries_.size());
    for (const auto& entry : entries_) keys.push_back(entry.key);
    return keys;
}

Value::Dictionary::const_iterator Value::Dictionary::begin() const { return entries_.begin(); }
Value::Dictionary::const_iterator Value::Dictionary::end() const { return entries_.end(); }

bool operator==(const Value::Dictionary& a, const Value::Dictionary& b) {
    if (a.size() != b.size()) return false;
    for (const auto& entry : a) {
        const Value* other = b.find(entry.key);
        if (!other || !(*other == entry.value)) return false;
    }
    return true;
}

// MARK: - Value

void Value::setUnsigned(std::uint64_t value) {
    if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        storage_ = static_cast<std::int64_t>(value);
    } else {
        storage_ = LargeUnsigned{value};
    }
}

Value::Kind Value::kind() const {
    switch (storage_.index()) {
    case 0: return Kind::null;
    case 1: return Kind::boolean;
    case 2:
    case 3: return Kind::integer;
    case 4: return Kind::real;
    case 5: return Kind::string;
    case 6: return Kind::data;
    case 7: return Kind::date;
    case 8: return Kind::array;
    default: return Kind::dictionary;
    }
}

std::optional<bool> Value::boolValue() const {
    if (const auto* value = std::get_if<bool>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::int64_t> Value::integerValue() const {
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<std::uint64_t> Value::unsignedValue() const {
    if (const auto* value = std::get_if<std::int64_t>(&storage_); value && *value >= 0) {
        return static_cast<std::uint64_t>(*value);
    }
    if (const auto* value = std::get_if<LargeUnsigned>(&storage_)) return value->value;
    return std::nullopt;
}

std::optional<double> Value::doubleValue() const {
    if (const auto* value = std::get_if<double>(&storage_)) return *value;
    return std::nullopt;
}

std::optional<double> Value::numberValue() const {
    if (const auto* value = std::get_if<double>(&storage_)) return *value;
    if (const auto* value = std::get_if<std::int64_t>(&storage_)) return static_cast<double>(*value);
    if (const auto* value = std::get_if<LargeUnsigned>(&storage_)) return static_cast<double>(value->value);
    return std::nullopt;
}

const std::string* Value::stringValue() const { return std::get_if<std::string>(&storage_); }
const Data* Value::dataValue() const { return std::get_if<Data>(&storage_); }

std::optional<Date> Value::dateValue() const {
    if (const auto* value = std::get_if<Date>(&storage_)) return *value;
    return std::nullopt;
}

const Value::Array* Value::arrayValue() const { return std::get_if<Array>(&storage_); }
Value::Array* Value::arrayValue() { return std::get_if<Array>(&storage_); }
const Value::Dictionary* Value::dictionaryValue() const { return std::get_if<Dictionary>(&storage_); }
Value::Dictionary* Value::dictionaryValue() { return std::get_if<Dictionary>(&storage_); }

namespace {
const Value kNull;
} // namespace

const Value& Value::operator[](std::string_view key) const {
    if (const auto* dictionary = dictionaryValue()) {
        if (const Value* member = dictionary->find(key)) return *member;
    }
    return kNull;
}

const Value& Value::operator[](std::size_t index) const {
    if (const auto* array = arrayValue(); array && index < array->size()) return (*array)[index];
    return kNull;
}

bool operator==(const Value& a, const Value& b) { return a.storage_ == b.storage_; }

// MARK: - Description

namespace {

void appendQuoted(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += fmt::format("\\u{:04x}", static_cast<unsigned char>(c));
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

void appendReal(std::string& out, double value) {
    std::string text = fmt::format("{}", value);
    // Keep reals recognisable next to integers: 60.0, not 60.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) text += ".0";
    out += text;
}

void appendDate(std::string& out, Date date) {
    const double seconds = std::floor(date.unixTime());
    // A date beyond time_t's range (read from a stored file) would overflow the conversion.
    const bool fitsTimeT = seconds >= static_cast<double>(std::numeric_limits<std::time_t>::min()) &&
                           seconds < static_cast<double>(std::numeric_limits<std::time_t>::max());
    const auto whole = fitsTimeT ? static_cast<std::time_t>(seconds) : std::time_t{0};
    std::tm parts{};
    if (!fitsTimeT || !::gmtime_r(&whole, &parts)) {
        out += fmt::format("<date {}>", date.secondsSinceReferenceDate);
        return;
    }
    const auto millis = static_cast<int>(std::lround((date.unixTime() - seconds) * 1000));
    out += fmt::format("<date {:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z>", parts.tm_year + 1900, parts.tm_mon + 1,
                       parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, std::min(millis, 999));
}

void appendData(std::string& out, const Data& data) {
    constexpr std::size_t kShownBytes = 32;
    out += fmt::format("<data {} bytes", data.size());
    if (!data.empty()) out += ' ';
    for (std::size_t i = 0; i < data.size() && i < kShownBytes; ++i) out += fmt::format("{:02x}", data[i]);
    if (data.size() > kShownBytes) out += "...";
    out += '>';
}

void appendDescription(std::string& out, const Value& value) {
    switch (value.kind()) {
    case Value::Kind::null: out += "null"; return;
    case Value::Kind::boolean: out += *value.boolValue() ? "true" : "false"; return;
    case Value::Kind::integer:
        if (const auto integer = value.integerValue()) {
            out += std::to_string(*integer);
        } else {
            out += std::to_string(*value.unsignedValue());
        }
        return;
    case Value::Kind::real: appendReal(out, *value.doubleValue()); return;
    case Value::Kind::string: appendQuoted(out, *value.stringValue()); return;
    case Value::Kind::data: appendData(out, *value.dataValue()); return;
    case Value::Kind::date: appendDate(out, *value.dateValue()); return;
    case Value::Kind::array: {
        out += '[';
        bool first = true;
        for (const auto& element : *value.arrayValue()) {
            if (!first) out += ", ";
            first = false;
            appendDescription(out, element);
        }
        out += ']';
        return;
    }
    case Value::Kind::dictionary: {
        out += '{';
        bool first = true;
        for (const auto& entry : *value.dictionaryValue()) {
            if (!first) out += ", ";
            first = false;
            appendQuoted(out, entry.key);
            out += ": ";
            appendDescription(out, entry.value);
        }
        out += '}';
        return;
    }
    }
}

} // namespace

std::string Value::description() const {
    std::string out;
    appendDescription(out, *this);
    return out;
}

std::string_view kindName(Value::Kind kind) {
    switch (kind) {
    case Value::Kind::null: return "null";
    case Value::Kind::boolean: return "boolean";
    case Value::Kind::integer: return "integer";
    case Value::Kind::real: return "real";
    case Value::Kind::string: return "string";
    case Value::Kind::data: return "data";
    case Value::Kind::date: return "date";
    case Value::Kind::array: return "array";
    case Value::Kind::dictionary: return "dictionary";
    }
    return "unknown";
}

std::ostream& operator<<(std::ostream& stream, const Value& value) { return stream << value.description(); }

} // namespace WexBase

#include "mobile-device-client/Replies/ReplyReading.hpp"

#include "mobile-device-client/Replies/DecimalInteger.hpp"
#include "mobile-device-client/Replies/IMDClientError.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"
#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/Source/Support/IMDErrorHelpers.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

namespace WexIMDClient {

using WexBase::Value;


namespace {

// The declared value kind of reply dictionaries (any property-list value).
constexpr std::string_view kFoundKind = "Any";

std::optional<std::int64_t> exactSigned(const Value& value) {
    if (auto integer = value.integerValue()) return integer;
    if (auto real = value.doubleValue()) {
        // 2^63 is exactly representable; every double below it in range converts exactly.
        if (std::trunc(*real) == *real && *real >= -9223372036854775808.0 && *real < 9223372036854775808.0) {
            return static_cast<std::int64_t>(*real);
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> exactUnsigned(const Value& value) {
    if (auto integer = value.unsignedValue()) return integer;
    if (auto real = value.doubleValue()) {
        if (std::trunc(*real) == *real && *real >= 0 && *real < 18446744073709551616.0) {
            return static_cast<std::uint64_t>(*real);
        }
    }
    return std::nullopt;
}

std::optional<bool> exactBool(const Value& value) {
    if (auto flag = value.boolValue()) return flag;
    if (auto number = value.numberValue()) {
        if (*number == 0) return false;
        if (*number == 1) return true;
    }
    return std::nullopt;
}

template <class T>
struct Kind;

template <>
struct Kind<std::string> {
    static constexpr std::string_view name = "String";
    static std::optional<std::string> convert(const Value& value) {
        if (const auto* text = value.stringValue()) return *text;
        return std::nullopt;
    }
};

template <>
struct Kind<bool> {
    static constexpr std::string_view name = "Bool";
    static std::optional<bool> convert(const Value& value) { return exactBool(value); }
};

template <>
struct Kind<std::int64_t> {
    static constexpr std::string_view name = "Int64";
    static std::optional<std::int64_t> convert(const Value& value) { return exactSigned(value); }
};

template <>
struct Kind<std::uint64_t> {
    static constexpr std::string_view name = "UInt64";
    static std::optional<std::uint64_t> convert(const Value& value) { return exactUnsigned(value); }
};

template <>
struct Kind<WexBase::Data> {
    static constexpr std::string_view name = "Data";
    static std::optional<WexBase::Data> convert(const Value& value) {
        if (const auto* data = value.dataValue()) return *data;
        return std::nullopt;
    }
};

template <>
struct Kind<ReplyDictionary> {
    static constexpr std::string_view name = "Dictionary<String, Any>";
    static std::optional<ReplyDictionary> convert(const Value& value) {
        if (const auto* dictionary = value.dictionaryValue()) return *dictionary;
        return std::nullopt;
    }
};

template <class Element>
struct Kind<std::vector<Element>> {
    static std::optional<std::vector<Element>> convert(const Value& value) {
        const auto* array = value.arrayValue();
        if (array == nullptr) return std::nullopt;
        std::vector<Element> elements;
        elements.reserve(array->size());
        for (const auto& element : *array) {
            auto converted = Kind<Element>::convert(element);
            if (!converted) return std::nullopt;
            elements.push_back(std::move(*converted));
        }
        return elements;
    }
};

template <class T>
struct ArrayName;

template <class T>
std::string kindName() {
    if constexpr (requires { Kind<T>::name; }) {
        return std::string(Kind<T>::name);
    } else {
        return ArrayName<T>::value();
    }
}

template <class Element>
struct ArrayName<std::vector<Element>> {
    static std::string value() { return "Array<" + kindName<Element>() + ">"; }
};

template <class T>
struct Kind<std::optional<T>> {
    static std::optional<std::optional<T>> convert(const Value& value) {
        if (auto converted = Kind<T>::convert(value)) return std::optional<T>(std::move(*converted));
        return std::nullopt;
    }
};

template <class T>
struct ArrayName<std::optional<T>> {
    static std::string value() { return "Optional<" + kindName<T>() + ">"; }
};

const Value& valueFor(const ReplyDictionary& dictionary, std::string_view key) {
    const Value* value = dictionary.find(key);
    if (value == nullptr) throw ReplyError("Missing value for key " + LodoFoundation::quoted(key) + ".");
    return *value;
}

} // namespace

ReplyError invalidTypeError(std::string_view key, std::string_view expectedKind) {
    return ReplyError("Invalid value for key " + LodoFoundation::quoted(key) + ". Expected " + LodoFoundation::quoted(expectedKind) + ", got " +
                      LodoFoundation::quoted(kFoundKind) + " instead.");
}

template <class T>
T read(const ReplyDictionary& dictionary, std::string_view key) {
    const Value& value = valueFor(dictionary, key);
    if (auto converted = Kind<T>::convert(value)) return std::move(*converted);
    throw invalidTypeError(key, kindName<T>());
}

template std::string read<std::string>(const ReplyDictionary&, std::string_view);
template bool read<bool>(const ReplyDictionary&, std::string_view);
template std::int64_t read<std::int64_t>(const ReplyDictionary&, std::string_view);
template std::uint64_t read<std::uint64_t>(const ReplyDictionary&, std::string_view);
template WexBase::Data read<WexBase::Data>(const ReplyDictionary&, std::string_view);
template ReplyDictionary read<ReplyDictionary>(const ReplyDictionary&, std::string_view);
template std::vector<ReplyDictionary> read<std::vector<ReplyDictionary>>(const ReplyDictionary&, std::string_view);
template std::vector<std::string> read<std::vector<std::string>>(const ReplyDictionary&, std::string_view);
template std::optional<std::string> read<std::optional<std::string>>(const ReplyDictionary&, std::string_view);
template std::optional<bool> read<std::optional<bool>>(const ReplyDictionary&, std::string_view);
template std::optional<std::int64_t> read<std::optional<std::int64_t>>(const ReplyDictionary&, std::string_view);
template std::optional<std::uint64_t> read<std::optional<std::uint64_t>>(const ReplyDictionary&, std::string_view);
template std::optional<WexBase::Data> read<std::optional<WexBase::Data>>(const ReplyDictionary&, std::string_view);
template std::optional<ReplyDictionary> read<std::optional<ReplyDictionary>>(const ReplyDictionary&,
                                                                             std::string_view);
template std::optional<std::vector<ReplyDictionary>>
read<std::optional<std::vector<ReplyDictionary>>>(const ReplyDictionary&, std::string_view);
template std::optional<std::vector<std::string>> read<std::optional<std::vector<std::string>>>(const ReplyDictionary&,
                                                                                               std::string_view);

bool readBool(const ReplyDictionary& dictionary, std::string_view key) {
    const Value& value = valueFor(dictionary, key);
    if (auto flag = value.boolValue()) return *flag;
    if (auto number = value.numberValue()) {
        // Truncated toward zero: 0.5 reads as false, 1.5 as true.
        const double truncated = std::trunc(*number);
        if (truncated == 0) return false;
        if (truncated == 1) return true;
    } else if (const auto* text = value.stringValue()) {
        std::string lower;
        for (const char c : *text) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
        if (lower == "1" || lower == "true" || lower == "yes") return true;
        if (lower == "0" || lower == "false" || lower == "no") return false;
    }
    throw invalidTypeError(key, Kind<bool>::name);
}

template <class T>
T readNumber(const ReplyDictionary& dictionary, std::string_view key) {
    const Value& value = valueFor(dictionary, key);
    if (auto converted = Kind<T>::convert(value)) return *converted;
    if (const auto* text = value.stringValue()) {
        // Within the signed 64-bit range first, then the kind's.
        const auto parsed = parseDecimalInteger<std::int64_t>(*text);
        if (parsed && *parsed >= 0) return static_cast<T>(*parsed);
        if (parsed && std::numeric_limits<T>::is_signed) return static_cast<T>(*parsed);
        throw ReplyError("Can't convert from string " + LodoFoundation::quoted(*text) + " to " + std::string(Kind<T>::name) + ".");
    }
    throw invalidTypeError(key, Kind<T>::name);
}

template std::int64_t readNumber<std::int64_t>(const ReplyDictionary&, std::string_view);
template std::uint64_t readNumber<std::uint64_t>(const ReplyDictionary&, std::string_view);

const ReplyDictionary& UnwrappedReply::responseOrThrow() const& {
    if (const auto* dictionary = response()) return *dictionary;
    throw IMDClientError(*error());
}

ReplyDictionary UnwrappedReply::responseOrThrow() && {
    if (auto* dictionary = std::get_if<ReplyDictionary>(&value_)) return std::move(*dictionary);
    throw IMDClientError(*error());
}

UnwrappedReply unwrapIMDResponse(const Value& reply) {
    WexIMD::IMDError error;
    if (auto response = WexIMD::IMDResponseUnwrap(reply, &error)) {
        if (const auto* dictionary = response->dictionaryValue()) return UnwrappedReply(*dictionary);
        return UnwrappedReply(WexIMD::IMDErrorCreateWithMessage("Failed to communicate with the server.", 2));
    }
    return UnwrappedReply(std::move(error));
}

} // namespace WexIMDClient

#pragma once

// Records straight to and from the XPC layer's message values, by their
// field table (Coding/RecordFields.hpp), without building the value tree in
// between. The results are always those of the two steps through the tree
// (XPCValue's lossy rules):
//
//   encodeRecord(r)      == valueToXPC(*Coding::toValue(r).dictionaryValue(), lossy)
//   decodeRecord<R>(o)   == Coding::fromValue<R>(Value(*dictionaryFromXPC(o, lossy)))
//
// the same message or record, or a throw where the two steps throw (a message
// that is no dictionary throws DecodingError typeMismatch). Members of the
// common kinds (text, data, Booleans, integers, finite doubles, enumerations
// with raw values, optionals of these) take a direct path; any other member,
// and any entry whose kind is not its member's plain one (a null, a number
// in another form, a value out of range ...), goes through the value tree
// for that one entry, so every rule stays the coding layer's.
//
// For records whose encode() and decode() are encodeFields() and
// decodeFields() of their table; the table's specialisation must be visible
// where these are used.
//
//   XPCObject message = XPCRecordCoding::encodeRecord(record);
//   Record back = XPCRecordCoding::decodeRecord<Record>(message);   // throws DecodingError

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/XPC/XPCValue.hpp"

#include "WexBase/Value.hpp"

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace WexFoundation::XPCRecordCoding {

namespace detail {

using Coding::detail::isOptional;

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool>;

// A member the direct path writes and reads itself.
template <class T>
concept Plain = std::same_as<T, std::string> || std::same_as<T, Data> || std::same_as<T, bool> || Integer<T> ||
                std::same_as<T, FiniteDouble> || std::same_as<T, double> || RawValueEnum<T>;

// An optional of a plain member.
template <class M>
constexpr bool isOptionalPlain() {
    if constexpr (isOptional<M>) {
        return Plain<typename M::value_type>;
    } else {
        return false;
    }
}

template <Plain T>
XPCObject encodePlain(const T& value) {
    if constexpr (std::same_as<T, std::string>) {
        return XPCObject::string(value);
    } else if constexpr (std::same_as<T, Data>) {
        return XPCObject::data(value);
    } else if constexpr (std::same_as<T, bool>) {
        return XPCObject::boolean(value);
    } else if constexpr (Integer<T>) {
        if constexpr (std::is_signed_v<T>) {
            return XPCObject::int64(value);
        } else if (static_cast<std::uint64_t>(value) <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return XPCObject::int64(static_cast<std::int64_t>(value));
        } else {
            return XPCObject::uint64(value);
        }
    } else if constexpr (std::same_as<T, FiniteDouble>) {
        return XPCObject::double_(value.value());
    } else if constexpr (std::same_as<T, double>) {
        return XPCObject::double_(value);
    } else if constexpr (std::is_same_v<EnumRawType<T>, std::string_view>) {
        return XPCObject::string(rawValue(value));
    } else {
        return XPCObject::int64(rawValue(value));
    }
}

// The value of an entry of the member's plain kind; nullopt for anything
// else, which the value tree then reads.
template <Plain T>
std::optional<T> decodePlain(const XPCObject& object) {
    if constexpr (std::same_as<T, std::string>) {
        if (const auto* text = object.stringContents()) return *text;
    } else if constexpr (std::same_as<T, Data>) {
        if (const auto* bytes = object.dataContents()) return *bytes;
    } else if constexpr (std::same_as<T, bool>) {
        return object.boolValue();
    } else if constexpr (Integer<T>) {
        if (const auto value = object.int64Value()) {
            if constexpr (std::is_signed_v<T>) {
                if (*value >= std::numeric_limits<T>::min() && *value <= std::numeric_limits<T>::max()) {
                    return static_cast<T>(*value);
                }
            } else if (*value >= 0 && static_cast<std::uint64_t>(*value) <= std::numeric_limits<T>::max()) {
                return static_cast<T>(*value);
            }
        }
    } else if constexpr (std::same_as<T, FiniteDouble>) {
        if (const auto value = object.doubleValue(); value && std::isfinite(*value)) return FiniteDouble(*value);
    } else if constexpr (std::same_as<T, double>) {
        return object.doubleValue();
    } else if constexpr (std::is_same_v<EnumRawType<T>, std::string_view>) {
        if (const auto* text = object.stringContents()) return fromRawValue<T>(*text);
    } else {
        if (const auto value = object.int64Value()) return fromRawValue<T>(*value);
    }
    return std::nullopt;
}

template <class R, class M, class Policy>
void encodeField(XPCObject::Dictionary& entries, const Coding::Field<R, M, Policy>& field, const R& record) {
    const M& member = record.*field.member;
    if constexpr (isOptionalPlain<M>()) {
        // An absent value is left out, or written as the null that the
        // message form leaves out.
        if (member) entries.insert_or_assign(std::string(field.key), encodePlain(*member));
    } else if constexpr (Plain<M>) {
        entries.insert_or_assign(std::string(field.key), encodePlain(member));
    } else {
        Value single{Value::Dictionary()};
        Coding::KeyedEncoder encoder(single, nullptr);
        Coding::detail::encodeValue(encoder, field, record);
        for (const auto& entry : *single.dictionaryValue()) {
            if (entry.value.isNull()) continue;
            entries.insert_or_assign(entry.key.substr(0, entry.key.find('\0')),
                                     valueToXPC(entry.value, XPCValueFidelity::lossy));
        }
    }
}

// The member's value from a present entry by the direct path; nullopt where
// the value tree must read it.
template <class R, class M, class Policy>
std::optional<M> decodeDirectly(const XPCObject& entry) {
    if constexpr (std::is_same_v<Policy, Coding::ClampedWhenDecoded>) {
        return std::nullopt;
    } else if constexpr (std::is_same_v<Policy, Coding::AbsentWhenNoCase>) {
        // A raw value naming no case reads as absent.
        using E = typename M::value_type;
        if constexpr (RawValueEnum<E>) {
            if constexpr (!std::is_same_v<EnumRawType<E>, std::string_view>) {
                if (const auto raw = entry.int64Value()) return M(fromRawValue<E>(*raw));
            }
        }
        return std::nullopt;
    } else if constexpr (isOptionalPlain<M>() && !std::is_same_v<Policy, Coding::ZeroWhenMissing>) {
        if (auto value = decodePlain<typename M::value_type>(entry)) return M(std::move(*value));
        return std::nullopt;
    } else if constexpr (Plain<M>) {
        return decodePlain<M>(entry);
    } else {
        return std::nullopt;
    }
}

template <class R, class M, class Policy>
void decodeField(const XPCObject::Dictionary& entries, const Coding::Field<R, M, Policy>& field, R& record) {
    const auto found = entries.find(std::string(field.key));
    const XPCObject* entry = found == entries.end() ? nullptr : &found->second;
    if (entry && !entry->isNull()) {
        if (auto value = decodeDirectly<R, M, Policy>(*entry)) {
            record.*field.member = std::move(*value);
            return;
        }
    }
    // Missing, null, or of another kind: the coding layer's rules over the
    // entry as the value tree reads it (null and endpoints read as nothing).
    Value single{Value::Dictionary()};
    if (entry) {
        if (auto value = valueFromXPC(*entry, XPCValueFidelity::lossy)) {
            single.dictionaryValue()->set(std::string(field.key), std::move(*value));
        }
    }
    const Coding::KeyedDecoder decoder(single, nullptr);
    record.*field.member = Coding::detail::decodeValue(decoder, field, &record);
}

} // namespace detail

template <class R>
XPCObject encodeRecord(const R& record) {
    XPCObject::Dictionary entries;
    std::apply([&](const auto&... field) { (detail::encodeField(entries, field, record), ...); }, Coding::fieldTable<R>());
    return XPCObject::dictionary(std::move(entries));
}

template <class R>
R decodeRecord(const XPCObject& object) {
    const auto* entries = object.dictionaryEntries();
    if (!entries) {
        throw Coding::DecodingError(Coding::DecodingError::Kind::typeMismatch, {},
                                    "Expected to decode Dictionary<String, Any> but found " +
                                        std::string(platform::xpc::typeName(object.type())) + " instead.");
    }
    R record = Coding::detail::blankRecord<R>();
    std::apply([&](const auto&... field) { (detail::decodeField(*entries, field, record), ...); }, Coding::fieldTable<R>());
    return record;
}

} // namespace WexFoundation::XPCRecordCoding

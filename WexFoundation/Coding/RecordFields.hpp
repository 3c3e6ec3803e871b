#pragma once

// A record described once: one table of its fields (stored key, member,
// policy) drives its keyed encoding, its decoding and its hash, and its
// equality where that cannot be defaulted, so a field added to the record
// cannot be left out of one of them. The table is a specialisation of
// Coding::RecordFields (declared in Coding/Forward.hpp) in the record's .cpp,
// so the record's header stays light:
//
//   template <>
//   struct Coding::RecordFields<ChargingCaseProperties> {
//       using R = ChargingCaseProperties;
//       static constexpr auto table = fields(field("productID", &R::productID), field("hasUWB", &R::hasUWB));
//   };
//
//   void ChargingCaseProperties::encode(Coding::KeyedEncoder& e) const { Coding::encodeFields(e, *this); }
//   ChargingCaseProperties ChargingCaseProperties::decode(Coding::KeyedDecoder& d) {
//       return Coding::decodeFields<ChargingCaseProperties>(d);
//   }
//   std::size_t std::hash<ChargingCaseProperties>::operator()(const ChargingCaseProperties& p) const noexcept {
//       return Coding::hashFields(p);
//   }
//
// A record with private members declares `friend struct Coding::RecordFields<Record>;`.
//
// Rules, from each field's key, member type and policy:
// - fields are written, read and hashed in table order, under their key
//   whatever the member is called (field("case", &Device::chargingCase));
// - a std::optional member is written only when present and read as absent
//   when its key is missing or null; every other member's key is required;
// - the member's type brings its own rules: DecodableDefault::Wrapper reads a
//   missing key or null as its default, FiniteDouble refuses NaN and the
//   infinities, NotHashable<T> stays out of equality and adds nothing to the hash;
// - policy missingAs(&R::other): a missing or null key takes the value of a
//   member read before it (a newer key that older stored forms lack);
// - policy zeroWhenMissing: a missing or null key reads as the member's zero
//   value (forms whose writers leave zeros out); a present value keeps every
//   check of its type, so an integer out of range still fails;
// - policy nullWhenAbsent (std::optional): an absent value is written as null
//   instead of being left out;
// - policy absentWhenNoCase (std::optional enumeration with integer raw
//   values): a stored integer that names no case reads as absent;
// - policy clampedWhenDecoded (integers): a stored integer outside the
//   member's range is clamped into it, a missing key reads as 0.
//
// decodeFields<R>() fills RecordFields<R>::blank() (R{} when it has none)
// field by field, so decoding takes stored values as they are, without a
// constructor's checks or derivations; constructFromFields<R>() passes the
// values in table order to R's constructor instead, for a record whose
// constructor must run.
//
// Checked when compiled: each key and each member appears once, and the table
// of an aggregate names every one of its members (counted as the initialisers
// it takes, so an aggregate with a base class does not fit the check). A
// class with private members is checked by tests/RecordTablesTests.cpp, which
// round-trips it with every field set.

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Records/EnumTable.hpp"
#include "WexBase/Value.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace WexFoundation::Coding {

// The default policy: the rules of the member's type.
struct ByType {};

// A missing or null key takes the value of the member `source`.
template <class R, class M>
struct MissingAs {
    M R::*source;
};

// Policies that change how a key is read or written; see the rules above.
struct ZeroWhenMissing {};
struct NullWhenAbsent {};
struct AbsentWhenNoCase {};
struct ClampedWhenDecoded {};
inline constexpr ZeroWhenMissing zeroWhenMissing{};
inline constexpr NullWhenAbsent nullWhenAbsent{};
inline constexpr AbsentWhenNoCase absentWhenNoCase{};
inline constexpr ClampedWhenDecoded clampedWhenDecoded{};

template <class P>
concept ReadingPolicy = std::is_same_v<P, ZeroWhenMissing> || std::is_same_v<P, NullWhenAbsent> ||
                        std::is_same_v<P, AbsentWhenNoCase> || std::is_same_v<P, ClampedWhenDecoded>;

template <class R, class M, class Policy = ByType>
struct Field {
    std::string_view key;
    M R::*member;
    Policy policy{};
};

template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member) {
    return {key, member};
}

template <class R, class M>
constexpr Field<R, M, MissingAs<R, M>> field(std::string_view key, M R::*member, MissingAs<R, M> policy) {
    return {key, member, policy};
}

template <class R, class M, ReadingPolicy P>
constexpr Field<R, M, P> field(std::string_view key, M R::*member, P policy) {
    return {key, member, policy};
}

template <class R, class M>
constexpr MissingAs<R, M> missingAs(M R::*source) {
    return {source};
}

template <class... F>
constexpr std::tuple<F...> fields(F... entries) {
    return {entries...};
}

namespace detail {

template <class T>
inline constexpr bool isOptional = false;
template <class T>
inline constexpr bool isOptional<std::optional<T>> = true;

template <class P>
inline constexpr bool isMissingAs = false;
template <class R, class M>
inline constexpr bool isMissingAs<MissingAs<R, M>> = true;

// Stands for any member in a brace initialiser (never evaluated).
struct AnyMember {
    template <class T>
    operator T() const noexcept;
};
template <std::size_t>
using AnyMemberAt = AnyMember;

template <class R, std::size_t... I>
constexpr bool initializableFrom(std::index_sequence<I...>) {
    return requires { R{AnyMemberAt<I>{}...}; };
}

// An aggregate takes as many initialisers as it has members, and no more.
// Counted down from the most any record has: fewer initialisers may not do
// when a member without a default initialiser cannot be value-initialised
// (MobileDeviceClass has no public default constructor).
template <class R, std::size_t N = 48>
constexpr std::size_t aggregateMemberCount() {
    if constexpr (N == 0 || initializableFrom<R>(std::make_index_sequence<N>{})) {
        return N;
    } else {
        return aggregateMemberCount<R, N - 1>();
    }
}

template <class A, class B>
constexpr bool sameField(const A& a, const B& b) {
    if (a.key == b.key) return true;
    if constexpr (std::is_same_v<decltype(a.member), decltype(b.member)>) return a.member == b.member;
    return false;
}

template <class Table>
constexpr bool eachFieldOnce(const Table& table) {
    const auto matches = [&table](const auto& entry) {
        return std::apply([&entry](const auto&... other) { return (0 + ... + int(sameField(entry, other))); }, table);
    };
    return std::apply([&matches](const auto&... entry) { return ((matches(entry) == 1) && ...); }, table);
}

} // namespace detail

// The record's table, checked.
template <class R>
constexpr const auto& fieldTable() {
    constexpr const auto& table = RecordFields<R>::table;
    static_assert(detail::eachFieldOnce(table), "a key or a member appears twice in the field table");
    if constexpr (std::is_aggregate_v<R>) {
        static_assert(detail::aggregateMemberCount<R>() == std::tuple_size_v<std::remove_cvref_t<decltype(table)>>,
                      "the field table leaves out a member of the record");
    }
    return table;
}

namespace detail {

template <class R, class M, class Policy>
M decodeValue(const KeyedDecoder& decoder, const Field<R, M, Policy>& field, const R* record) {
    if constexpr (isMissingAs<Policy>) {
        if (auto value = decoder.decodeIfPresent<M>(field.key)) return std::move(*value);
        return record->*field.policy.source;
    } else if constexpr (std::is_same_v<Policy, ZeroWhenMissing>) {
        return decoder.decodeIfPresent<M>(field.key).value_or(M{});
    } else if constexpr (std::is_same_v<Policy, AbsentWhenNoCase>) {
        static_assert(isOptional<M>, "absentWhenNoCase reads an optional enumeration");
        const auto raw = decoder.decodeIfPresent<std::int64_t>(field.key);
        return raw ? fromRawValue<typename M::value_type>(*raw) : M{};
    } else if constexpr (std::is_same_v<Policy, ClampedWhenDecoded>) {
        static_assert(std::is_integral_v<M> && sizeof(M) < sizeof(std::int64_t), "clampedWhenDecoded reads a narrow integer");
        const auto raw = decoder.decodeIfPresent<std::int64_t>(field.key).value_or(0);
        return static_cast<M>(std::clamp<std::int64_t>(raw, std::numeric_limits<M>::min(), std::numeric_limits<M>::max()));
    } else if constexpr (isOptional<M>) {
        return decoder.decodeIfPresent<typename M::value_type>(field.key);
    } else {
        return decoder.decode<M>(field.key);
    }
}

template <class R>
R blankRecord() {
    if constexpr (requires { RecordFields<R>::blank(); }) {
        return RecordFields<R>::blank();
    } else {
        return R{};
    }
}

} // namespace detail

namespace detail {

template <class R, class M, class Policy>
void encodeValue(KeyedEncoder& encoder, const Field<R, M, Policy>& field, const R& record) {
    if constexpr (std::is_same_v<Policy, NullWhenAbsent>) {
        static_assert(isOptional<M>, "nullWhenAbsent writes an optional");
        if (const auto& value = record.*field.member) {
            encoder.encode(field.key, *value);
        } else {
            encoder.encode(field.key, Value());
        }
    } else {
        encoder.encode(field.key, record.*field.member);
    }
}

} // namespace detail

template <class R>
void encodeFields(KeyedEncoder& encoder, const R& record) {
    std::apply([&](const auto&... field) { (detail::encodeValue(encoder, field, record), ...); }, fieldTable<R>());
}

template <class R>
R decodeFields(const KeyedDecoder& decoder) {
    R record = detail::blankRecord<R>();
    std::apply(
        [&](const auto&... field) { ((record.*field.member = detail::decodeValue(decoder, field, &record)), ...); },
        fieldTable<R>());
    return record;
}

template <class R>
R constructFromFields(const KeyedDecoder& decoder) {
    return std::apply(
        [&](const auto&... field) {
            static_assert((!detail::isMissingAs<decltype(field.policy)> && ...),
                          "missingAs needs decodeFields(): the record is built only after every key is read");
            // A braced list is evaluated in order, so the keys are read in table order.
            return R{detail::decodeValue(decoder, field, static_cast<const R*>(nullptr))...};
        },
        fieldTable<R>());
}

template <class R>
std::size_t hashFields(const R& record) {
    Hasher hasher;
    std::apply([&](const auto&... field) { hasher.combine(record.*field.member...); }, fieldTable<R>());
    return hasher.finalize();
}

template <class R>
bool equalFields(const R& a, const R& b) {
    return std::apply([&](const auto&... field) { return ((a.*field.member == b.*field.member) && ...); },
                      fieldTable<R>());
}

} // namespace WexFoundation::Coding

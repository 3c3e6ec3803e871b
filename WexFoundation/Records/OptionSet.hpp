#pragma once

// The algebra of an option set: a value over one raw integer whose bits are
// its members. Every combination of bits is a valid value; bits without a
// named member are carried along unchanged. Equality is that of the raw value.
//
//   struct HeadsetStatus : OptionSet<HeadsetStatus, std::int64_t> {
//       using OptionSet::OptionSet;
//       static const HeadsetStatus primary;
//   };
//   HeadsetStatus status{HeadsetStatus::primary, HeadsetStatus::airplane};   // the union
//   if (auto removed = status.remove(HeadsetStatus::airplane)) { ... }       // bits that were set
//
// memberNames() lists the names of the members set in a value, in the order
// of a table of (bit, name) entries, for the types' log texts.

#include <concepts>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace WexFoundation {

template <class Derived, std::integral Raw>
struct OptionSet {
    using RawValue = Raw;

    // What insert() reports: whether a bit of the argument was missing, and the argument.
    struct InsertResult {
        bool inserted;
        Derived memberAfterInsert;
    };

    Raw rawValue = 0;

    constexpr OptionSet() = default;
    constexpr explicit OptionSet(Raw raw) : rawValue(raw) {}
    // The union of the members (the empty set for an empty list).
    constexpr OptionSet(std::initializer_list<Derived> members) {
        for (const auto& member : members) rawValue |= member.rawValue;
    }

    constexpr bool isEmpty() const { return rawValue == 0; }
    // Every bit of `other` is set.
    constexpr bool contains(Derived other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr bool isSuperset(Derived other) const { return contains(other); }
    constexpr bool isSubset(Derived other) const { return (rawValue & other.rawValue) == rawValue; }
    constexpr bool isDisjoint(Derived other) const { return (rawValue & other.rawValue) == 0; }

    constexpr Derived subtracting(Derived other) const { return Derived(static_cast<Raw>(rawValue & ~other.rawValue)); }

    constexpr void formUnion(Derived other) { rawValue |= other.rawValue; }
    constexpr void formIntersection(Derived other) { rawValue &= other.rawValue; }
    constexpr void formSymmetricDifference(Derived other) { rawValue ^= other.rawValue; }
    constexpr void subtract(Derived other) { rawValue &= static_cast<Raw>(~other.rawValue); }

    constexpr InsertResult insert(Derived member) {
        const bool inserted = !contains(member);
        formUnion(member);
        return {inserted, member};
    }
    // The bits of `member` that were set, now cleared; none when no bit was set.
    constexpr std::optional<Derived> remove(Derived member) {
        const Derived removed(static_cast<Raw>(rawValue & member.rawValue));
        subtract(member);
        return removed.isEmpty() ? std::nullopt : std::optional<Derived>(removed);
    }
    // Adds the bits of `member`; returns those that were already set, or none.
    constexpr std::optional<Derived> update(Derived member) {
        const Derived before(static_cast<Raw>(rawValue & member.rawValue));
        formUnion(member);
        return before.isEmpty() ? std::nullopt : std::optional<Derived>(before);
    }

    friend constexpr Derived operator|(Derived a, Derived b) { return Derived(static_cast<Raw>(a.rawValue | b.rawValue)); }
    friend constexpr Derived operator&(Derived a, Derived b) { return Derived(static_cast<Raw>(a.rawValue & b.rawValue)); }
    friend constexpr Derived operator^(Derived a, Derived b) { return Derived(static_cast<Raw>(a.rawValue ^ b.rawValue)); }
    friend constexpr Derived& operator|=(Derived& a, Derived b) { a.formUnion(b); return a; }
    friend constexpr Derived& operator&=(Derived& a, Derived b) { a.formIntersection(b); return a; }
    friend constexpr Derived& operator^=(Derived& a, Derived b) { a.formSymmetricDifference(b); return a; }
    friend constexpr bool operator==(const OptionSet&, const OptionSet&) = default;
};

template <std::integral Raw>
struct OptionName {
    Raw bit;
    std::string_view name;
};

// The names of the table's entries whose bits are all set in `raw`, in table order.
template <std::integral Raw>
std::vector<std::string_view> memberNames(Raw raw, std::span<const OptionName<Raw>> table) {
    std::vector<std::string_view> names;
    for (const auto& entry : table) {
        if ((raw & entry.bit) == entry.bit) names.push_back(entry.name);
    }
    return names;
}

} // namespace WexFoundation

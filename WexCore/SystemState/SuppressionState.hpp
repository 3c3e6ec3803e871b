/*
 * Holds several suppression states in one integer, one bit for each named member, so that sets
 * combine with plain bit operations. insert() and remove() change the set in place, while the
 * operators and subtracting() return a new one.
 */
#pragma once

// The states that keep proximity cards, HUDs and alerts off the screen, as
// one set over a signed 64-bit raw value (0x1 is no member's).

#include <cstdint>
#include <initializer_list>
#include <string>

namespace WexCore {

struct SuppressionState {
    std::int64_t rawValue = 0;

    // Only declared here, because the type is still incomplete inside its own body; the constexpr
    // definitions follow the struct.
    static const SuppressionState none;
    static const SuppressionState sleep;
    static const SuppressionState locked;
    static const SuppressionState lockScreenVisible;
    static const SuppressionState screenSaver;
    static const SuppressionState displayOff;

    constexpr SuppressionState() = default;
    constexpr explicit SuppressionState(std::int64_t raw) : rawValue(raw) {}
    // The union of the members.
    constexpr SuppressionState(std::initializer_list<SuppressionState> members) {
        for (const auto member : members) rawValue |= member.rawValue;
    }

    constexpr bool contains(SuppressionState member) const {
        // Every bit of the argument must be present: 0x6 contains 0x4 but not 0xC. Any set
        // contains none, since 0 == 0, so use isEmpty() to test for an empty set.
        return (rawValue & member.rawValue) == member.rawValue;
    }
    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr void insert(SuppressionState member) { rawValue |= member.rawValue; }
    // Clears only the given bits: 0x6 without 0x2 leaves 0x4. Removing an absent member changes
    // nothing.
    constexpr void remove(SuppressionState member) { rawValue &= ~member.rawValue; }
    constexpr SuppressionState operator|(SuppressionState other) const { return SuppressionState(rawValue | other.rawValue); }
    constexpr SuppressionState operator&(SuppressionState other) const { return SuppressionState(rawValue & other.rawValue); }
    constexpr SuppressionState operator^(SuppressionState other) const { return SuppressionState(rawValue ^ other.rawValue); }
    constexpr SuppressionState subtracting(SuppressionState other) const {
        return SuppressionState(rawValue & ~other.rawValue);
    }

    // "(Sleep,Display Off)": the members' words in table order; "()" when empty.
    std::string description() const;
    std::string debugDescription() const { return description(); }

    friend constexpr bool operator==(SuppressionState, SuppressionState) = default;
};

// Each member needs a bit of its own; a shared bit would make remove() of one member also clear
// the other.
inline constexpr SuppressionState SuppressionState::none(0);
inline constexpr SuppressionState SuppressionState::sleep(0x2);
inline constexpr SuppressionState SuppressionState::locked(0x4);
inline constexpr SuppressionState SuppressionState::lockScreenVisible(0x8);
inline constexpr SuppressionState SuppressionState::screenSaver(0x10);
inline constexpr SuppressionState SuppressionState::displayOff(0x20);

} // namespace WexCore

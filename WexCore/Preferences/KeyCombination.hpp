#pragma once

// A recorded key combination: the evdev key code of the key (-1 for none)
// and the modifier bits, in the mask 0x1E0000 (shift 0x20000, control
// 0x40000, Alt as option 0x80000, Super as command 0x100000). Other bits are
// dropped when a combination is made or read back.
//
// Archived (the "shortcutData" of a keyboard shortcut) as a binary property
// list {"root": {"KeyCode": <integer>, "ModifierFlags": <integer>}}; without
// a combination the dictionary has no "root" (docs/ARCHITECTURE.md).

#include "WexFoundation/Base.hpp"

#include <cstdint>
#include <functional>
#include <optional>

namespace WexCore {

struct KeyCombination {
    static constexpr std::uint64_t modifierMask = 0x1E0000;
    static constexpr std::uint64_t shift = 0x20000;
    static constexpr std::uint64_t control = 0x40000;
    static constexpr std::uint64_t option = 0x80000;
    static constexpr std::uint64_t command = 0x100000;

    std::int64_t keyCode = -1;
    std::uint64_t modifierFlags = 0;

    static KeyCombination make(std::int64_t keyCode, std::uint64_t modifierFlags) {
        return {keyCode, modifierFlags & modifierMask};
    }

    // The archive of an optional combination.
    static WexFoundation::Data archive(const std::optional<KeyCombination>& combination);
    // Throws Error when the data is no property-list dictionary (not an
    // archive); an archive whose "root" is missing or is no combination
    // holds none.
    static std::optional<KeyCombination> unarchive(const WexFoundation::Data& data);

    friend bool operator==(const KeyCombination&, const KeyCombination&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::KeyCombination> {
    std::size_t operator()(const WexCore::KeyCombination& combination) const noexcept {
        return std::hash<std::int64_t>{}(combination.keyCode) * 31 + std::hash<std::uint64_t>{}(combination.modifierFlags);
    }
};

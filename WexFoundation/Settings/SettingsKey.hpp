#pragma once

// The name of one setting: the raw name under which every scope stores its
// value, and whether the store signs the value (a secure key).
//
// Two keys are equal, and hash alike, when their raw names are equal,
// whatever their secure flags. A key made from bare text is not secure;
// SettingsKey::isSecureName() tells whether the key table declares a name
// secure, which the store uses so that an unsigned twin of a secure key
// never reads or writes it unsigned.
//
//   const SettingsKey key = "hasSaidGoodbye";            // secure false
//   SettingsKey::scriptingEnabled.secure                  // true (declared secure in the table)
//   SettingsKey::connectionCounts.rawValue                // "cc3"

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace WexFoundation {

struct SettingsKey {
    std::string rawValue;
    bool secure = false;

    // The only way to make a secure key.
    SettingsKey(std::string rawValue, bool secure) : rawValue(std::move(rawValue)), secure(secure) {}
    // init(rawValue:) and the literal form: not secure.
    SettingsKey(std::string rawValue) : rawValue(std::move(rawValue)) {}
    SettingsKey(const char* rawValue) : rawValue(rawValue) {}

    const std::string& id() const { return rawValue; }

    // The record's plain text: SettingsKey(rawValue: "name", secure: false).
    std::string description() const;

    // Whether the key table holds a secure key of this raw name.
    static bool isSecureName(const std::string& rawValue);

    // The key table: every persisted setting of the system, by the raw name
    // it is stored under, made from WexCore/Preferences/SettingsTable.txt.
    // The table holds the comments on each key.
#include "WexFoundation/Settings/SettingsKeyConstants.inc"
    // Every constant of the table above, in table order.
    static const std::vector<const SettingsKey*>& allKeys();

    friend bool operator==(const SettingsKey& a, const SettingsKey& b) { return a.rawValue == b.rawValue; }
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::SettingsKey> {
    std::size_t operator()(const WexFoundation::SettingsKey& key) const noexcept {
        return std::hash<std::string>{}(key.rawValue);
    }
};

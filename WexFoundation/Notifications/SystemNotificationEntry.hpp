#pragma once

// One delivery of a system notification: its name and the state read when
// it was delivered.

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

namespace WexFoundation {

struct SystemNotificationEntry {
    // The notification name.
    std::string id;
    // Absent when reading the state failed.
    std::optional<std::uint64_t> state;

    // The name, then ": " and the state in upper-case hexadecimal of at least
    // two digits when there is one ("name: 0A").
    std::string description() const { return state ? fmt::format("{}: {:02X}", id, *state) : id; }

    friend bool operator==(const SystemNotificationEntry&, const SystemNotificationEntry&) = default;
};

} // namespace WexFoundation

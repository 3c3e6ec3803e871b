#pragma once

// The kernel's power supplies (/sys/class/power_supply/<name>/), read from a
// root folder that tests replace with a tree of their own. Each supply is a
// folder whose files hold one value per line ("type": Mains, Battery, USB
// ...; "online": 0 or 1; "capacity": percent; "status": Charging,
// Discharging ...; "scope": System or Device). Unreadable files read as
// absent; nothing throws.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform::power {

struct PowerSupply {
    std::string name;               // the folder's name ("AC", "BAT0" ...)
    std::optional<std::string> type;
    std::optional<bool> online;
    std::optional<std::int64_t> capacity; // 0 to 100; other texts read as absent
    std::optional<std::string> status;
    std::optional<std::string> scope;     // "Device": an accessory's battery
    std::optional<std::string> serialNumber;
};

// A whole percentage from 0 to 100 as sysfs writes it; none for any other text.
std::optional<std::int64_t> wholePercent(const std::optional<std::string>& text);

class PowerSupplies {
public:
    explicit PowerSupplies(std::filesystem::path root = "/sys/class/power_supply") : root_(std::move(root)) {}

    // Every supply below the root, by name.
    std::vector<PowerSupply> all() const;
    // Whether a mains supply is online: true when one is, false when there
    // are mains supplies and none is, none when there is no readable one.
    std::optional<bool> mainsOnline() const;
    // Whether an adapter (mains or USB supply) is online; none when no
    // adapter reads its state.
    std::optional<bool> adapterOnline() const;

private:
    std::filesystem::path root_;
};

} // namespace platform::power

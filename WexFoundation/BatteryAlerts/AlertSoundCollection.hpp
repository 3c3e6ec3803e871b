#pragma once

// One group of alert sounds the library offers, identified by id:
// "WEXLO" (the product's sounds) or "SYSTEM" (the system's).

#include "WexFoundation/BatteryAlerts/AlertSound.hpp"

#include <string>
#include <vector>

namespace WexFoundation {

struct AlertSoundCollection {
    std::string id;
    std::string localizedName;
    std::vector<AlertSound> sounds;

    friend bool operator==(const AlertSoundCollection&, const AlertSoundCollection&) = default;
};

} // namespace WexFoundation

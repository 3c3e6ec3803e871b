#pragma once

// The batteries of attached and connected accessories, one description per
// accessory, in the form of the platform's accessory power-source
// descriptions (text keys: "Name", "Type", "Transport Type", "Power Source ID",
// "Power Source State", "Current Capacity", "Max Capacity", "Is Charging",
// "Part Identifier", "Accessory Identifier", "Vendor ID", "Product ID" ...).
//
// Sources, read afresh at every call:
// - BlueZ's Battery1 of each device (system bus, GetManagedObjects): the
//   address as identifier, vendor and product from a "bluetooth:" or "usb:"
//   Modalias, transport "Bluetooth";
// - the kernel's power supplies with scope "Device" (/sys/class/power_supply,
//   or a given root), left out when BlueZ already gave the same accessory.
// Linux reports one level per accessory: every entry is "Max Capacity" 100
// and "Part Identifier" "Single".
//
//   SystemAccessoryPowerSources sources({.powerSupplyRoot = root});
//   if (auto descriptions = sources.read()) ...   // none: the read failed

#include "WexBase/Value.hpp"

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace platform::power {

class AccessoryPowerSources {
public:
    virtual ~AccessoryPowerSources() = default;
    // The current descriptions; none when the sources could not be read.
    virtual std::optional<std::vector<WexBase::Value::Dictionary>> read() = 0;
};

struct AccessoryPowerSourcesOptions {
    std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
    // Off: the kernel's supplies alone.
    bool useSystemBus = true;
    std::chrono::milliseconds busTimeout{1000};
};

class SystemAccessoryPowerSources final : public AccessoryPowerSources {
public:
    explicit SystemAccessoryPowerSources(AccessoryPowerSourcesOptions options = {}) : options_(std::move(options)) {}
    // None when the supply folder cannot be listed; BlueZ not running counts
    // as no Bluetooth batteries.
    std::optional<std::vector<WexBase::Value::Dictionary>> read() override;

private:
    AccessoryPowerSourcesOptions options_;
};

} // namespace platform::power

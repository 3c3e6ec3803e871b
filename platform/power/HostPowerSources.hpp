#pragma once

// This computer's own power sources, each as a description in the keys of
// the host's power-source descriptions: "Is Present", "Type"
// ("InternalBattery" or "UPS"), "Power Source State" ("AC Power" or
// "Battery Power"), "Current Capacity" (percent), "Max Capacity" (100),
// "Is Charging", "Time to Empty" and "Time to Full Charge" (minutes, left out
// when unknown) and "Hardware Serial Number" (when known). Battery health,
// design capacity and adapter details are not known here and left out.
//
//   HostPowerSources sources;
//   if (auto list = sources.read()) { if (!list->empty()) use(list->front()); }
//   else { /* the read failed: keep what was known */ }
//
// Sources, read afresh at every call:
// - UPower (org.freedesktop.UPower on the system bus) when it answers: its
//   display device (which combines the batteries) when it is a present
//   battery, then each present UPS of EnumerateDevices. The battery always
//   comes first. "Battery Power" for the battery when UPower's OnBattery
//   holds, for a UPS when it discharges.
// - Otherwise the kernel's power supplies: the batteries not of scope Device
//   combined into one (mean capacity, charging when one charges); "AC Power"
//   when a mains or USB supply is online.
// Non-finite or negative values from UPower are refused. Nothing throws.
//
// HostPowerMonitor tells when any of this, or the power-saver profile, may
// have changed: UPower's DeviceAdded, DeviceRemoved and PropertiesChanged and
// power-profiles-daemon's ActiveProfile (signals count only from the current
// owner of org.freedesktop.UPower or net.hadess.PowerProfiles), and, while
// UPower does not run, a change found by reading the kernel's supplies every
// 30 s on the clock given. When the system bus goes away it logs one error
// line, tells its observers once, and from then on polls the kernel's supplies.

#include "WexBase/Cancellable.hpp"
#include "WexBase/Value.hpp"
#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::power {

struct HostPowerSourcesOptions {
    std::filesystem::path powerSupplyRoot = "/sys/class/power_supply";
    // Off: the kernel's supplies alone.
    bool useSystemBus = true;
    std::chrono::milliseconds busTimeout{1000};
};

// One UPower device as far as the host's description needs it.
struct UPowerDeviceState {
    std::uint32_t type = 0;  // 2 battery, 3 UPS
    std::uint32_t state = 0; // 1 charging, 2 discharging
    double percentage = 0;
    std::int64_t timeToEmptySeconds = 0;
    std::int64_t timeToFullSeconds = 0;
    bool isPresent = false;
    std::string serial;
};

// The description of a UPower battery or UPS; none for another type, a
// device not present or a non-finite or negative percentage.
std::optional<WexBase::Value::Dictionary> hostPowerSourceDescription(const UPowerDeviceState& device, bool onBattery);

class HostPowerSources {
public:
    explicit HostPowerSources(HostPowerSourcesOptions options = {}) : options_(std::move(options)) {}

    // Battery first, then UPSes; empty when there is no source; none when
    // neither UPower nor the kernel's supply folder could be read.
    std::optional<std::vector<WexBase::Value::Dictionary>> read() const;

private:
    HostPowerSourcesOptions options_;
};

class HostPowerMonitor {
public:
    struct Options {
        HostPowerSourcesOptions sources{};
        std::chrono::milliseconds pollInterval{std::chrono::seconds(30)};
        // Default: Clock::steady().
        platform::dispatch::Clock* clock = nullptr;
    };

    explicit HostPowerMonitor(Options options);
    HostPowerMonitor() : HostPowerMonitor(Options{}) {}
    ~HostPowerMonitor();

    HostPowerMonitor(const HostPowerMonitor&) = delete;
    HostPowerMonitor& operator=(const HostPowerMonitor&) = delete;

    // Calls `changed` (on a thread of the monitor) after each change signal
    // or change of the kernel's supplies, until the token ends.
    [[nodiscard]] WexBase::Cancellable observe(std::function<void()> changed);

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace platform::power

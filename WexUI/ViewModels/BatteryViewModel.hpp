#pragma once

// The display form of a device's batteries: one record per battery as the
// menu-bar interface shows it.
//
// RULES
// - Both buds with the same whole percent (level × 100, rounded) and the same
//   charge state give one combinedBuds record, in the left bud's place, with
//   the left bud's values; otherwise each bud has its own record.
// - Times are seconds: the battery's own estimate (Battery::timeRemaining)
//   first, else the host's (hostStatistics), minutes × 60. A charge estimate
//   fills chargeTimeRemaining, a discharge estimate batteryTimeRemaining; a
//   negative estimate counts as none.
// - Records keep the order of the device's batteries.
//
//   for (const auto& record : BatteryViewModel::viewModels(device)) show(record.position, record.level);

#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <optional>
#include <vector>

namespace WexUI {

struct BatteryViewModel {
    // In the order of their values.
    enum class Position { main, combinedBuds, leftBud, rightBud, chargingCase };

    WexFoundation::Battery::ChargeState chargeState = WexFoundation::Battery::ChargeState::discharging;
    Position position = Position::main;
    // A fraction from 0 to 1, as the battery reports it.
    double level = 0;
    std::optional<double> chargeTimeRemaining{};
    std::optional<double> batteryTimeRemaining{};
    std::optional<WexFoundation::Battery::UnreliableState> unreliableState{};

    static std::vector<BatteryViewModel> viewModels(const WexFoundation::Device& device);

    friend bool operator==(const BatteryViewModel&, const BatteryViewModel&) = default;
};

} // namespace WexUI

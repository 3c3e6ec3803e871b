/*
 * Turns a device's battery list into display records, merging the two buds when they would look
 * alike. viewModels() first decides for the whole device whether to merge, then walks the list
 * once and lets displayRecord() convert each battery that gets a record.
 */
#include "WexUI/ViewModels/BatteryViewModel.hpp"

#include <cmath>
#include <variant>

namespace WexUI {

using WexFoundation::Battery;

namespace {

BatteryViewModel::Position viewPosition(Battery::Position position) {
    // The two enums list their positions differently, so they are mapped by name and not cast. A
    // value outside the enum falls through to main.
    switch (position) {
    case Battery::Position::main: return BatteryViewModel::Position::main;
    case Battery::Position::chargingCase: return BatteryViewModel::Position::chargingCase;
    case Battery::Position::leftBud: return BatteryViewModel::Position::leftBud;
    case Battery::Position::rightBud: return BatteryViewModel::Position::rightBud;
    }
    return BatteryViewModel::Position::main;
}

BatteryViewModel displayRecord(const Battery& battery) {
    BatteryViewModel made{.chargeState = battery.chargeState,
                          .position = viewPosition(battery.position()),
                          .level = battery.level(),
                          .unreliableState = battery.unreliableState};
    auto estimate = battery.timeRemaining;
    // The host's estimate is used only when the battery has none at all. A battery estimate of -1
    // minutes still blocks a host estimate of 30, and both times stay empty. A discharge estimate
    // of 90 minutes becomes 5400 seconds.
    if (!estimate && battery.hostStatistics) estimate = battery.hostStatistics->timeRemaining;
    if (estimate) {
        if (const auto* charge = std::get_if<Battery::TimeRemaining::Charge>(&estimate->value())) {
            if (charge->minutes >= 0) made.chargeTimeRemaining = static_cast<double>(charge->minutes) * 60;
        } else if (const auto* discharge = std::get_if<Battery::TimeRemaining::Discharge>(&estimate->value())) {
            if (discharge->minutes >= 0) made.batteryTimeRemaining = static_cast<double>(discharge->minutes) * 60;
        }
    }
    return made;
}

// Levels 0.846 and 0.854 both give 85, so buds at those levels count as equal.
long wholePercent(double level) { return std::lround(level * 100); }

} // namespace

std::vector<BatteryViewModel> BatteryViewModel::viewModels(const WexFoundation::Device& device) {
    const auto left = WexFoundation::batteryAt(device.batteries, Battery::Position::leftBud);
    const auto right = WexFoundation::batteryAt(device.batteries, Battery::Position::rightBud);
    // Differing estimates or unreliable states do not prevent the merge; the right bud's are then
    // not shown.
    const bool combined = left && right && wholePercent(left->level()) == wholePercent(right->level()) &&
                          left->chargeState == right->chargeState;
    std::vector<BatteryViewModel> records;
    bool combinedPlaced = false;
    for (const auto& battery : device.batteries) {
        const bool bud = battery.position() == Battery::Position::leftBud || battery.position() == Battery::Position::rightBud;
        if (!combined || !bud) {
            // When merging, the right bud matches neither branch and is skipped, and a repeated
            // left bud adds no second record.
            records.push_back(displayRecord(battery));
        } else if (battery.position() == Battery::Position::leftBud && !combinedPlaced) {
            combinedPlaced = true;
            auto made = displayRecord(*left);
            made.position = Position::combinedBuds;
            records.push_back(made);
        }
    }
    return records;
}

} // namespace WexUI

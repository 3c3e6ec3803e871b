#include "stats/Diff/DeviceSignalDiffEngine.hpp"

#include "stats/Records/AddressLSB.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace WexStats {

using WexFoundation::Battery;
using WexFoundation::Device;
using WexFoundation::PowerSourceData;

namespace {

// level × 100 rounded half away from zero, when that is a 32-bit number.
std::optional<std::int32_t> roundedPercent(double level) {
    const double percent = std::round(level * 100);
    if (!(percent >= std::numeric_limits<std::int32_t>::min() && percent <= std::numeric_limits<std::int32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(percent);
}

std::int32_t clamped(std::int32_t percent) { return std::clamp(percent, 0, 100); }

const Battery* firstAt(const std::vector<Battery>& batteries, Battery::Position position) {
    for (const auto& battery : batteries) {
        if (battery.position() == position) return &battery;
    }
    return nullptr;
}

SignalEvent event(std::int64_t ts, StatsSignal signal, std::int64_t value) {
    return SignalEvent{.device = 0, .ts = ts, .signal = signal, .value = value};
}

std::int64_t flag(bool value) { return value ? 1 : 0; }

// The rule of audioState and listeningMode: the raw value when it appears or
// changes, -1 when it becomes unknown.
template <class E>
void appendOptionalState(const std::optional<Device>& previous, const std::optional<E> Device::*member,
                         const Device& current, std::int64_t ts, StatsSignal signal, std::vector<SignalEvent>& into) {
    const auto& now = current.*member;
    if (!previous || !((*previous).*member)) {
        if (now) into.push_back(event(ts, signal, WexFoundation::rawValue(*now)));
        return;
    }
    if (!now) {
        into.push_back(event(ts, signal, -1));
    } else if (*now != *((*previous).*member)) {
        into.push_back(event(ts, signal, WexFoundation::rawValue(*now)));
    }
}

// Open (true), closed (false), or no lid state: the case decides, else the smart case.
std::optional<bool> lidOpen(const Device& device) {
    if (device.chargingCase) return !device.chargingCase->lidClosed;
    if (device.smartChargingCase) return !device.smartChargingCase->lidClosed;
    return std::nullopt;
}

const PowerSourceData* hostPowerSource(const Device& device) {
    const Battery* main = firstAt(device.batteries, Battery::Position::main);
    if (main == nullptr || !main->hostStatistics) return nullptr;
    return &main->hostStatistics->powerSourceData;
}

std::int64_t specialPowerValue(const Battery& battery) {
    return battery.specialPowerState ? WexFoundation::rawValue(*battery.specialPowerState) + 1 : 0;
}

std::int64_t healthValue(PowerSourceData::BatteryHealth health) {
    switch (health) {
    case PowerSourceData::BatteryHealth::good: return 0;
    case PowerSourceData::BatteryHealth::fair: return 1;
    case PowerSourceData::BatteryHealth::poor: return 2;
    }
    return 0;
}

// Shifted by one, as the signal stores it.
std::int64_t healthConditionValue(PowerSourceData::BatteryHealthCondition condition) {
    switch (condition) {
    case PowerSourceData::BatteryHealthCondition::checkBattery: return 1;
    case PowerSourceData::BatteryHealthCondition::permanentFailure: return 2;
    }
    return 0;
}

// An optional value is sent when present and it is new or differs.
template <class T>
bool presentAndChanged(const std::optional<T>& now, const std::optional<T>* before) {
    return now && (before == nullptr || !*before || **before != *now);
}

} // namespace

std::vector<Battery> DeviceSignalDiffEngine::statsBatteries(const Device& device) const {
    std::vector<Battery> batteries = device.batteries;
    const auto& smartCase = device.smartChargingCase;
    if (smartCase && smartCase->battery && firstAt(batteries, Battery::Position::chargingCase) == nullptr) {
        const Battery& caseBattery = *smartCase->battery;
        batteries.emplace_back(Battery::Position::chargingCase, caseBattery.level(), caseBattery.chargeState,
                               std::nullopt, std::nullopt, std::nullopt, caseBattery.unreliableState);
    }
    return batteries;
}

void DeviceSignalDiffEngine::batteryStep(const std::optional<Device>& previous, const Device& current,
                                         std::int64_t ts, bool heartbeat,
                                         std::vector<BatteryObservation>& into) const {
    const std::vector<Battery> oldList = previous ? statsBatteries(*previous) : std::vector<Battery>{};
    for (const Battery& battery : statsBatteries(current)) {
        const auto rounded = roundedPercent(battery.level());
        if (!rounded) continue;
        const std::int32_t level = clamped(*rounded);
        const Battery* old = firstAt(oldList, battery.position());
        const auto oldRounded = old ? roundedPercent(old->level()) : std::nullopt;

        BatteryObservationQuality quality;
        if (old != nullptr) {
            const bool unchanged = oldRounded && clamped(*oldRounded) == level &&
                                   old->chargeState == battery.chargeState &&
                                   old->unreliableState == battery.unreliableState;
            if (unchanged && !heartbeat) continue;
            if (unchanged) quality.insert(BatteryObservationQuality::heartbeat);
        }
        if (battery.unreliableState == Battery::UnreliableState::unsupportedTransport) {
            quality.insert(BatteryObservationQuality::unsupportedTransport);
        } else if (battery.unreliableState == Battery::UnreliableState::stale) {
            quality.insert(BatteryObservationQuality::stale);
        }
        if (*rounded <= 0 && !battery.isCharging() && oldRounded && *oldRounded >= 10) {
            quality.insert(BatteryObservationQuality::suspectZero);
        }
        into.push_back(BatteryObservation{.device = 0,
                                          .ts = ts,
                                          .part = static_cast<std::int32_t>(WexFoundation::rawValue(battery.position())),
                                          .level = level,
                                          .chargeState = static_cast<std::int32_t>(WexFoundation::rawValue(battery.chargeState)),
                                          .quality = quality});
    }
}

void DeviceSignalDiffEngine::connectionStep(const std::optional<Device>& previous, const Device& current,
                                            std::int64_t ts, std::vector<SignalEvent>& into) const {
    if (!previous || previous->isConnectedToHost != current.isConnectedToHost) {
        into.push_back(event(ts, StatsSignal::hostConnection, flag(current.isConnectedToHost)));
    }
    const auto& address = current.lastHostAddressLSB;
    if (!address) return;
    if (previous && previous->lastHostAddressLSB && *previous->lastHostAddressLSB == *address) return;
    if (const auto value = int64FromAddressLSB(*address)) into.push_back(event(ts, StatsSignal::hostLSB, *value));
}

void DeviceSignalDiffEngine::headsetStep(const std::optional<Device>& previous, const Device& current,
                                         std::int64_t ts, std::vector<SignalEvent>& into) const {
    appendOptionalState(previous, &Device::audioState, current, ts, StatsSignal::audioState, into);
    appendOptionalState(previous, &Device::currentListeningMode, current, ts, StatsSignal::listeningMode, into);

    const struct {
        StatsSignal signal;
        bool (Device::*read)() const;
    } flags[] = {
        {StatsSignal::inEarLeft, &Device::isLeftBudInEar},
        {StatsSignal::inEarRight, &Device::isRightBudInEar},
        {StatsSignal::inCaseLeft, &Device::isLeftBudInCase},
        {StatsSignal::inCaseRight, &Device::isRightBudInCase},
    };
    for (const auto& entry : flags) {
        const bool now = (current.*entry.read)();
        if (!previous || ((*previous).*entry.read)() != now) into.push_back(event(ts, entry.signal, flag(now)));
    }

    const auto lid = lidOpen(current);
    if (!lid) return;
    const auto lidBefore = previous ? lidOpen(*previous) : std::nullopt;
    if (!lidBefore || *lidBefore != *lid) into.push_back(event(ts, StatsSignal::lidOpen, flag(*lid)));
}

void DeviceSignalDiffEngine::powerStep(const std::optional<Device>& previous, const Device& current,
                                       std::int64_t ts, std::vector<SignalEvent>& into) const {
    const PowerSourceData* now = hostPowerSource(current);
    if (now == nullptr) return;
    const PowerSourceData* before = previous ? hostPowerSource(*previous) : nullptr;
    const Battery& main = *firstAt(current.batteries, Battery::Position::main);
    const std::int64_t special = specialPowerValue(main);
    const std::int64_t watts = now->adapterInfo ? now->adapterInfo->watts : 0;

    if (before == nullptr || before->currentCapacity != now->currentCapacity) {
        into.push_back(event(ts, StatsSignal::hostCurrentCapacity, now->currentCapacity));
    }
    if (before == nullptr || before->maxCapacity != now->maxCapacity) {
        into.push_back(event(ts, StatsSignal::hostMaxCapacity, now->maxCapacity));
    }
    if (presentAndChanged(now->designCapacity, before ? &before->designCapacity : nullptr)) {
        into.push_back(event(ts, StatsSignal::hostDesignCapacity, *now->designCapacity));
    }
    if (before == nullptr || before->isOptimizedChargingEngaged != now->isOptimizedChargingEngaged) {
        into.push_back(event(ts, StatsSignal::optimizedCharging, flag(now->isOptimizedChargingEngaged)));
    }

    bool sendSpecial = true;
    if (previous) {
        const Battery* previousMain = firstAt(previous->batteries, Battery::Position::main);
        if (previousMain == nullptr || !previousMain->specialPowerState) {
            sendSpecial = special != 0;
        } else {
            sendSpecial = specialPowerValue(*previousMain) != special;
        }
    }
    if (sendSpecial) into.push_back(event(ts, StatsSignal::specialPowerState, special));

    if (presentAndChanged(now->health, before ? &before->health : nullptr)) {
        into.push_back(event(ts, StatsSignal::batteryHealth, healthValue(*now->health)));
    }
    if (presentAndChanged(now->healthCondition, before ? &before->healthCondition : nullptr)) {
        into.push_back(event(ts, StatsSignal::batteryHealthCondition, healthConditionValue(*now->healthCondition)));
    }

    const auto& adapterBefore = before ? before->adapterInfo : std::nullopt;
    if (before == nullptr || (!adapterBefore && watts != 0) || (adapterBefore && adapterBefore->watts != watts)) {
        into.push_back(event(ts, StatsSignal::adapterWatts, watts));
    }
    if (now->adapterInfo && !now->adapterInfo->model.empty() &&
        (before == nullptr || !adapterBefore || adapterBefore->model != now->adapterInfo->model)) {
        SignalEvent model = event(ts, StatsSignal::adapterModel, 0);
        model.stringValue = now->adapterInfo->model;
        into.push_back(std::move(model));
    }
}

} // namespace WexStats

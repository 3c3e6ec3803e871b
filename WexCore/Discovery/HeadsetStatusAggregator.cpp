#include "WexCore/Discovery/HeadsetStatusAggregator.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>

#include <cmath>
#include <ctime>
#include <vector>

namespace WexCore {

using WexFoundation::Battery;
using Clock = platform::dispatch::Clock;

namespace {

constexpr auto aggregatorPruneInterval = std::chrono::minutes(1);

template <class Table>
void eraseDevices(Table& table, const std::vector<std::string>& devices) {
    table.withLock([&](auto& map) {
        for (const auto& device : devices) map.erase(device);
    });
}

} // namespace

HeadsetStatusAggregator::HeadsetStatusAggregator(Clock& clock)
    : clock_(clock),
      logger_(WexBase::BuildIdentity::identifier("WexCore.ProximityEngine2"), "HeadsetStatusAggregator") {}

Clock::Duration HeadsetStatusAggregator::retentionWindow(Position position) {
    switch (position) {
    case Position::main: return Clock::Duration::zero();
    case Position::chargingCase: return std::chrono::seconds(5);
    case Position::leftBud:
    case Position::rightBud: return std::chrono::seconds(15);
    }
    return Clock::Duration::zero();
}

std::string HeadsetStatusAggregator::HistoricalState::description() const {
    const auto unixSeconds = static_cast<std::time_t>(std::floor(date.unixTime()));
    std::tm local{};
    localtime_r(&unixSeconds, &local);
    return fmt::format("[{:02}:{:02}:{:02}] {} {}% ({})", local.tm_hour, local.tm_min, local.tm_sec,
                       WexFoundation::description(battery.position()), static_cast<int>(battery.level() * 100),
                       WexFoundation::description(battery.chargeState));
}

void HeadsetStatusAggregator::record(const Battery& battery, const std::string& deviceID) {
    HistoricalState state{WexBase::Date::now(), clock_.now(), battery};
    batteryHistory_.withLock([&](auto& history) { history[deviceID].insert_or_assign(battery.position(), state); });
    touch(deviceID);
}

std::optional<HeadsetStatusAggregator::HistoricalState> HeadsetStatusAggregator::rememberedState(
    Position position, const std::string& deviceID) {
    const auto state = batteryHistory_.withLock([&](auto& history) -> std::optional<HistoricalState> {
        const auto device = history.find(deviceID);
        if (device == history.end()) return std::nullopt;
        const auto found = device->second.find(position);
        if (found == device->second.end()) return std::nullopt;
        return found->second;
    });
    if (!state) return std::nullopt;
    if (clock_.now() - state->recordedAt < retentionWindow(position)) return state;
    forgetState(position, deviceID);
    return std::nullopt;
}

void HeadsetStatusAggregator::forgetState(Position position, const std::string& deviceID) {
    batteryHistory_.withLock([&](auto& history) { history[deviceID].erase(position); });
}

void HeadsetStatusAggregator::applyRememberedBudStates(BudSet& inEar, BudSet& inCase, const std::string& deviceID,
                                                       bool isLeftBudPrimary) {
    const auto previous = previousStateWasLeftBudPrimary_.withLock([&](auto& map) -> std::optional<bool> {
        const auto found = map.find(deviceID);
        return found == map.end() ? std::nullopt : std::optional<bool>(found->second);
    });
    if (previous && *previous == isLeftBudPrimary) return;
    const auto lookUp = [&](auto& table) {
        return table.withLock([&](auto& map) -> std::optional<BudSet> {
            const auto found = map.find(deviceID);
            return found == map.end() ? std::nullopt : std::optional<BudSet>(found->second);
        });
    };
    const auto rememberedInEar = lookUp(inEarStates_);
    const auto rememberedInCase = lookUp(inCaseStates_);
    if (!rememberedInEar || !rememberedInCase) return;
    inEar.insert(rememberedInEar->begin(), rememberedInEar->end());
    inCase.insert(rememberedInCase->begin(), rememberedInCase->end());

    auto& counters = isLeftBudPrimary ? primaryStateExpirationCounter_ : secondaryStateExpirationCounter_;
    const bool expired = counters.withLock([&](auto& map) {
        const auto found = map.find(deviceID);
        if (found != map.end() && found->second >= maxPreviousStateUseCount) {
            found->second = 0;
            return true;
        }
        map[deviceID] = found == map.end() ? 1 : found->second + 1;
        return false;
    });
    if (expired) {
        const std::vector<std::string> device{deviceID};
        eraseDevices(previousStateWasLeftBudPrimary_, device);
        eraseDevices(inEarStates_, device);
        eraseDevices(inCaseStates_, device);
    }
}

void HeadsetStatusAggregator::rememberBudStates(const BudSet& inEar, const BudSet& inCase, const std::string& deviceID,
                                                bool isLeftBudPrimary) {
    const bool sameSide = previousStateWasLeftBudPrimary_.withLock([&](auto& map) {
        const auto found = map.find(deviceID);
        if (found != map.end() && found->second == isLeftBudPrimary) return true;
        map[deviceID] = isLeftBudPrimary;
        return false;
    });
    if (sameSide) return;
    inEarStates_.withLock([&](auto& map) { map[deviceID] = inEar; });
    inCaseStates_.withLock([&](auto& map) { map[deviceID] = inCase; });
    touch(deviceID);
}

void HeadsetStatusAggregator::touch(const std::string& deviceID) {
    const auto now = clock_.now();
    std::vector<std::string> stale;
    pruning_.withLock([&](Pruning& pruning) {
        pruning.lastTouched[deviceID] = now;
        if (pruning.lastPrune && now - *pruning.lastPrune < aggregatorPruneInterval) return;
        pruning.lastPrune = now;
        for (auto entry = pruning.lastTouched.begin(); entry != pruning.lastTouched.end();) {
            if (now - entry->second >= forgetDevicesAfter) {
                stale.push_back(entry->first);
                entry = pruning.lastTouched.erase(entry);
            } else {
                ++entry;
            }
        }
    });
    if (stale.empty()) return;
    eraseDevices(batteryHistory_, stale);
    eraseDevices(previousStateWasLeftBudPrimary_, stale);
    eraseDevices(inEarStates_, stale);
    eraseDevices(inCaseStates_, stale);
    eraseDevices(primaryStateExpirationCounter_, stale);
    eraseDevices(secondaryStateExpirationCounter_, stale);
    logger_.debug(fmt::format("Forgot {} devices not heard from for {} minutes", stale.size(),
                              std::chrono::duration_cast<std::chrono::minutes>(forgetDevicesAfter).count()));
}

std::size_t HeadsetStatusAggregator::deviceCount() const {
    std::set<std::string> devices;
    const auto collect = [&](const auto& table) {
        for (const auto& [device, value] : table.value()) devices.insert(device);
    };
    collect(batteryHistory_);
    collect(previousStateWasLeftBudPrimary_);
    collect(inEarStates_);
    collect(inCaseStates_);
    collect(primaryStateExpirationCounter_);
    collect(secondaryStateExpirationCounter_);
    return devices.size();
}

} // namespace WexCore

#pragma once

// The process's short memory of headset readings, keyed by the text of the
// peripheral identifier: the last battery reading of each part (returned for
// 15 s for a bud, 5 s for the case, never for the main battery), and the bud
// sets seen when the primary bud last changed sides, merged into the next
// side changes at most five more times.
//
// GUARANTEES
// - Ages are measured on the clock given at creation (the boot-time clock
//   in the programs), so a wall clock set back never makes a stale reading
//   young again.
// - Devices not touched for 15 minutes are dropped from every table (checked
//   at most once a minute, when something is recorded or remembered), so the
//   tables do not grow with every headset that ever passed by.
// - Each table has its own lock; no operation holds two at once.
//
//   HeadsetStatusAggregator aggregator(platform::dispatch::Clock::boottime());
//   aggregator.record(battery, deviceID);
//   if (auto state = aggregator.rememberedState(Battery::Position::chargingCase, deviceID)) use(state->battery);

#include "WexFoundation/Concurrency/ThreadSafe.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/BudState.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Date.hpp"

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace WexCore {

class HeadsetStatusAggregator {
public:
    using Position = WexFoundation::Battery::Position;
    using BudSet = std::set<WexFoundation::BudState>;

    struct HistoricalState {
        WexBase::Date date{};
        // On the aggregator's clock; ages are measured from it.
        platform::dispatch::Clock::TimePoint recordedAt{};
        WexFoundation::Battery battery;

        // "[<time of day>] leftBud 80% (charging)"
        std::string description() const;

        friend bool operator==(const HistoricalState&, const HistoricalState&) = default;
    };

    static constexpr int maxPreviousStateUseCount = 5;
    static constexpr auto forgetDevicesAfter = std::chrono::minutes(15);

    explicit HeadsetStatusAggregator(platform::dispatch::Clock& clock);

    // How long a remembered reading of the position is returned.
    static platform::dispatch::Clock::Duration retentionWindow(Position position);

    void record(const WexFoundation::Battery& battery, const std::string& deviceID);
    // The reading of the part when younger than its window; an older one is forgotten.
    std::optional<HistoricalState> rememberedState(Position position, const std::string& deviceID);
    void forgetState(Position position, const std::string& deviceID);

    // After a side change, merges the remembered sets into these (see the
    // class comment); counts the change toward its side.
    void applyRememberedBudStates(BudSet& inEar, BudSet& inCase, const std::string& deviceID, bool isLeftBudPrimary);
    // Remembers the sets of an advertisement whose side differs from the remembered one.
    void rememberBudStates(const BudSet& inEar, const BudSet& inCase, const std::string& deviceID,
                           bool isLeftBudPrimary);

    // The devices some table holds an entry for.
    std::size_t deviceCount() const;

private:
    void touch(const std::string& deviceID);

    platform::dispatch::Clock clock_;
    const platform::log::Logger logger_;
    WexFoundation::ThreadSafe<std::map<std::string, std::map<Position, HistoricalState>>> batteryHistory_;
    WexFoundation::ThreadSafe<std::map<std::string, bool>> previousStateWasLeftBudPrimary_;
    WexFoundation::ThreadSafe<std::map<std::string, BudSet>> inEarStates_;
    WexFoundation::ThreadSafe<std::map<std::string, BudSet>> inCaseStates_;
    WexFoundation::ThreadSafe<std::map<std::string, int>> primaryStateExpirationCounter_;
    WexFoundation::ThreadSafe<std::map<std::string, int>> secondaryStateExpirationCounter_;
    struct Pruning {
        std::map<std::string, platform::dispatch::Clock::TimePoint> lastTouched{};
        std::optional<platform::dispatch::Clock::TimePoint> lastPrune{};
    };
    WexFoundation::ThreadSafe<Pruning> pruning_;
};

} // namespace WexCore

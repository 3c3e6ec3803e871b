#pragma once

// Turns one device's change log of signal values into time: for a span from
// start to end, how many seconds each signal spent at each value and which
// value transitions happened. Pure: the store loads the inputs (its readers
// lastValues, events and activityPoints) and the integrator reads nothing.
//
// Time is credited only between activity points (moments the device reported
// something), each gap capped at maxCreditGap on its own, with the state as
// it stood before the events at the gap's end. The gap from the last point
// to end is credited too. Differences and sums saturate at the 64-bit range.
//
//   const auto result = SignalTimelineIntegrator::integrate(start, end, initial, events, points, 2100);
//   const std::int64_t listening = result.seconds(StatsSignal::audioState, 1);

#include "stats/Records/StatsSignal.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

namespace WexStats {

struct SignalTimelineIntegrator {
    struct Event {
        std::int64_t ts = 0;
        StatsSignal signal = StatsSignal::presence;
        std::int64_t value = 0;
        friend bool operator==(const Event&, const Event&) = default;
    };

    struct Transition {
        std::int64_t ts = 0;
        // Absent when the signal had no value yet.
        std::optional<std::int64_t> from{};
        std::int64_t to = 0;
        friend bool operator==(const Transition&, const Transition&) = default;
    };

    using SignalValues = std::map<StatsSignal, std::int64_t>;

    // The whole maps are secondsTable() and transitionLists(): their field
    // names are the accessors'.
    class Result {
    public:
        using SecondsTable = std::map<StatsSignal, std::map<std::int64_t, std::int64_t>>;
        using TransitionLists = std::map<StatsSignal, std::vector<Transition>>;

        // The seconds of one (signal, value) pair; 0 when it was never current at a credited moment.
        std::int64_t seconds(StatsSignal signal, std::int64_t value) const;
        // Transitions of the signal into the value from another, present value.
        std::int64_t transitions(StatsSignal signal, std::int64_t into) const;
        // Transitions of the signal from one present value to another.
        std::int64_t transitions(StatsSignal signal, std::int64_t from, std::int64_t to) const;

        // An entry for every (signal, value) current at a credited moment, possibly 0.
        const SecondsTable& secondsTable() const { return seconds_; }
        // Per signal, its transitions in the order they happened.
        const TransitionLists& transitionLists() const { return transitions_; }
        // The values current at the end of the span.
        const SignalValues& finalState() const { return finalState_; }

        friend bool operator==(const Result&, const Result&) = default;

    private:
        friend struct SignalTimelineIntegrator;
        SecondsTable seconds_;
        TransitionLists transitions_;
        SignalValues finalState_;
    };

    // `initial` holds the values current at start; `events` are ordered by
    // time; `activity` is ascending (a repeated point credits nothing). A
    // span with start >= end gives no seconds and no transitions, and
    // `initial` as its final state.
    static Result integrate(std::int64_t start, std::int64_t end, const SignalValues& initial,
                            std::span<const Event> events, std::span<const std::int64_t> activity,
                            std::int64_t maxCreditGap);

private:
    // Credits min(maxCreditGap, point - cursor) to every current pair and moves the cursor to the point.
    static void creditElapsed(Result& result, std::int64_t& cursor, std::int64_t point, std::int64_t maxCreditGap);
    // Records a transition and makes the value current, unless it already is.
    static void applyEvent(Result& result, const Event& event);
};

} // namespace WexStats

template <>
struct std::hash<WexStats::SignalTimelineIntegrator::Transition> {
    std::size_t operator()(const WexStats::SignalTimelineIntegrator::Transition& transition) const noexcept;
};

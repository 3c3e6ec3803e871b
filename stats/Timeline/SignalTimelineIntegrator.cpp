/*
 * Replays an ordered log of signal changes over a span and adds up how long each value was held.
 * integrate() walks the activity points and, at each, credits the elapsed time before it applies
 * the events due, so the time goes to the values held before the change. The result's final state
 * doubles as the running state of the walk, so it has to be seeded with the initial values first.
 * Passing it on as the next span's initial values continues the replay.
 */
#include "stats/Timeline/SignalTimelineIntegrator.hpp"

#include "stats/Records/SaturatingSeconds.hpp"
#include "WexFoundation/Records/Hasher.hpp"

#include <algorithm>

namespace WexStats {

// Uses find at both levels, so asking for an unknown pair adds no entry to the table.
std::int64_t SignalTimelineIntegrator::Result::seconds(StatsSignal signal, std::int64_t value) const {
    const auto values = seconds_.find(signal);
    if (values == seconds_.end()) return 0;
    const auto found = values->second.find(value);
    return found == values->second.end() ? 0 : found->second;
}

std::int64_t SignalTimelineIntegrator::Result::transitions(StatsSignal signal, std::int64_t into) const {
    const auto list = transitions_.find(signal);
    if (list == transitions_.end()) return 0;
    // A signal's first value has no `from` and is not counted: going from nothing to 1 is no
    // transition into 1, going from 0 to 1 is.
    return std::count_if(list->second.begin(), list->second.end(), [&](const Transition& transition) {
        return transition.to == into && transition.from && *transition.from != into;
    });
}

std::int64_t SignalTimelineIntegrator::Result::transitions(StatsSignal signal, std::int64_t from,
                                                           std::int64_t to) const {
    const auto list = transitions_.find(signal);
    if (list == transitions_.end()) return 0;
    return std::count_if(list->second.begin(), list->second.end(), [&](const Transition& transition) {
        // An empty `from` equals no number, so a signal's first value does not match here either.
        return transition.from == from && transition.to == to;
    });
}

SignalTimelineIntegrator::Result SignalTimelineIntegrator::integrate(std::int64_t start, std::int64_t end,
                                                                     const SignalValues& initial,
                                                                     std::span<const Event> events,
                                                                     std::span<const std::int64_t> activity,
                                                                     std::int64_t maxCreditGap) {
    Result result;
    result.finalState_ = initial;
    if (start >= end) return result;

    std::int64_t cursor = start;
    std::size_t next = 0;
    // An event between two points waits for the later one. With points at 0 and 100 and an event
    // at 40, the full 100 seconds go to the old value. `next` moves only forward, so the events
    // must be sorted and none is applied twice.
    const auto reach = [&](std::int64_t point) {
        creditElapsed(result, cursor, point, maxCreditGap);
        for (; next < events.size() && events[next].ts <= point; ++next) applyEvent(result, events[next]);
    };
    for (const std::int64_t point : activity) {
        // A point past the end would credit time outside the span and move the cursor beyond it.
        if (point >= start && point <= end) reach(point);
    }
    // The span always ends with its end, credited like any other point.
    reach(end);
    return result;
}

void SignalTimelineIntegrator::creditElapsed(Result& result, std::int64_t& cursor, std::int64_t point,
                                             std::int64_t maxCreditGap) {
    const std::int64_t elapsed = subtractSaturating(point, cursor);
    if (elapsed <= 0) return;
    const std::int64_t credit = std::min(maxCreditGap, elapsed);
    // A signal without a current value has no entry here and collects no time until its first
    // event.
    for (const auto& [signal, value] : result.finalState_) {
        std::int64_t& seconds = result.seconds_[signal][value];
        seconds = addSaturating(seconds, credit);
    }
    // The cursor moves by the whole gap, not by the credit: with a cap of 2100, a gap of 3000
    // credits 2100 and the other 900 seconds are dropped, not carried into the next gap.
    cursor = point;
}

void SignalTimelineIntegrator::applyEvent(Result& result, const Event& event) {
    const auto current = result.finalState_.find(event.signal);
    // Repeating the current value leaves no trace, so recorded transitions are real changes.
    if (current != result.finalState_.end() && current->second == event.value) return;
    const std::optional<std::int64_t> from =
        current == result.finalState_.end() ? std::nullopt : std::optional(current->second);
    result.transitions_[event.signal].push_back(Transition{.ts = event.ts, .from = from, .to = event.value});
    result.finalState_[event.signal] = event.value;
}

} // namespace WexStats

// Combines the same three fields that equality compares, so equal transitions have equal hashes.
std::size_t std::hash<WexStats::SignalTimelineIntegrator::Transition>::operator()(
    const WexStats::SignalTimelineIntegrator::Transition& transition) const noexcept {
    WexFoundation::Hasher hasher;
    hasher.combine(transition.ts, transition.from, transition.to);
    return hasher.finalize();
}

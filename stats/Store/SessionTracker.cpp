#include "stats/Store/SessionTracker.hpp"

#include "stats/Records/SaturatingSeconds.hpp"

#include <algorithm>

namespace WexStats {

void SessionTracker::resetSession(DeviceState& state) {
    state.sessionOpen = false;
    state.pendingDisconnectAt.reset();
    state.disconnects = 0;
}

void SessionTracker::closeExpiredGrace(std::int64_t deviceKey, DeviceState& state, std::int64_t now,
                                       Actions& actions) const {
    if (!state.pendingDisconnectAt) return;
    const std::int64_t disconnectedAt = *state.pendingDisconnectAt;
    if (subtractSaturating(now, disconnectedAt) <= configuration.reconnectGrace) return;
    actions.push_back(Action::close(deviceKey, disconnectedAt, EndReason::disconnect, state.disconnects));
    resetSession(state);
}

SessionTracker::Actions SessionTracker::observe(std::int64_t deviceKey, std::int64_t at, StatsSignal signal,
                                                std::int64_t value) {
    Actions actions;
    DeviceState& state = states[deviceKey];
    const std::int64_t now = std::max(at, state.lastActivity);
    closeExpiredGrace(deviceKey, state, now, actions);
    if (signal == StatsSignal::presence && value == 0) {
        if (state.sessionOpen) {
            actions.push_back(Action::close(deviceKey, state.pendingDisconnectAt.value_or(now), EndReason::lost,
                                            state.disconnects));
            resetSession(state);
        }
    } else if (signal == StatsSignal::hostConnection && value == 1) {
        if (state.pendingDisconnectAt) {
            ++state.disconnects;
            state.pendingDisconnectAt.reset();
        } else if (!state.sessionOpen) {
            actions.push_back(Action::open(deviceKey, now));
            state.sessionOpen = true;
            state.disconnects = 0;
        }
    } else if (signal == StatsSignal::hostConnection) {
        if (state.sessionOpen && !state.pendingDisconnectAt) state.pendingDisconnectAt = now;
    }
    state.lastActivity = now;
    return actions;
}

SessionTracker::Actions SessionTracker::touch(std::int64_t deviceKey, std::int64_t at) {
    Actions actions;
    DeviceState& state = states[deviceKey];
    const std::int64_t now = std::max(at, state.lastActivity);
    closeExpiredGrace(deviceKey, state, now, actions);
    state.lastActivity = now;
    return actions;
}

SessionTracker::Actions SessionTracker::closeAllForSleep(std::int64_t at) {
    Actions actions;
    for (auto& [deviceKey, state] : states) {
        if (!state.sessionOpen) continue;
        const std::int64_t closedAt = std::min(at, std::max<std::int64_t>(state.lastActivity, 1));
        actions.push_back(Action::close(deviceKey, closedAt, EndReason::sleep, state.disconnects));
        resetSession(state);
    }
    return actions;
}

SessionTracker::Actions SessionTracker::tick(std::int64_t now) {
    Actions actions;
    for (auto& [deviceKey, state] : states) {
        if (state.pendingDisconnectAt &&
            subtractSaturating(now, *state.pendingDisconnectAt) > configuration.reconnectGrace) {
            closeExpiredGrace(deviceKey, state, now, actions);
        } else if (state.sessionOpen && subtractSaturating(now, state.lastActivity) > configuration.idleTimeout) {
            actions.push_back(Action::close(deviceKey, state.lastActivity, EndReason::idle, state.disconnects));
            resetSession(state);
        }
    }
    return actions;
}

} // namespace WexStats

#pragma once

// The in-memory state machine of connection sessions, one state per device
// key, held by the statistics store. It is fed every stored event and battery
// observation of a device, host sleep and a periodic tick, and answers the
// session rows to open and close as actions; the store writes them.
//
// Rules (all comparisons strict: a gap equal to its limit ends nothing):
// - hostConnection 1 opens a session; another value starts a disconnect
//   grace at that time (a second disconnect keeps the first time); a
//   reconnect within reconnectGrace keeps the session and counts one
//   disconnect; past the grace the session closes at the disconnect time.
// - presence 0 closes an open session (at a pending disconnect's time).
// - Host sleep closes every open session; a tick closes sessions idle for
//   longer than idleTimeout at their last activity.
// - Inputs act at the latest activity time seen: a late time never moves
//   the device's clock backwards.
// tick and closeAllForSleep visit devices by ascending device key, so their
// actions come in the same order every run.
//
//   SessionTracker tracker{.configuration = {}};
//   auto actions = tracker.observe(key, ts, StatsSignal::hostConnection, 1);   // one open action

#include "stats/Records/StatsSignal.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

namespace WexStats {

// The signals whose last values before a span seed every session, hour,
// timeline and summary integration, in this order.
inline constexpr std::array<StatsSignal, 9> sessionSignals = {
    StatsSignal::hostConnection, StatsSignal::audioState, StatsSignal::listeningMode,
    StatsSignal::inEarLeft,      StatsSignal::inEarRight, StatsSignal::inCaseLeft,
    StatsSignal::inCaseRight,    StatsSignal::lidOpen,    StatsSignal::hostLSB,
};

struct SessionTracker {
    struct Configuration {
        // A device that reconnects within this many seconds stays in its session.
        std::int64_t reconnectGrace = 60;
        // An open session without activity for longer than this many seconds ends.
        std::int64_t idleTimeout = 900;
        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    struct DeviceState {
        bool sessionOpen = false;
        // The latest activity time seen; never moves backwards.
        std::int64_t lastActivity = 0;
        // Set while an open session's device is disconnected within the grace.
        std::optional<std::int64_t> pendingDisconnectAt{};
        // Reconnects bridged by the grace in the current session.
        std::int64_t disconnects = 0;
        friend bool operator==(const DeviceState&, const DeviceState&) = default;
    };

    // Why a session ended; the raw value is the session row's end_reason.
    enum class EndReason : std::int64_t {
        unknown = 0, // a device merge closed it; also the column's value while open
        disconnect = 1,
        lost = 2,
        sleep = 3,
        idle = 4,
        crashRecovered = 5,
    };

    struct Action {
        struct Open {
            std::int64_t deviceKey = 0;
            std::int64_t at = 0;
            friend bool operator==(const Open&, const Open&) = default;
        };
        struct Close {
            std::int64_t deviceKey = 0;
            std::int64_t at = 0;
            EndReason reason = EndReason::unknown;
            std::int64_t disconnects = 0;
            friend bool operator==(const Close&, const Close&) = default;
        };

        static Action open(std::int64_t deviceKey, std::int64_t at) { return {Open{deviceKey, at}}; }
        static Action close(std::int64_t deviceKey, std::int64_t at, EndReason reason, std::int64_t disconnects) {
            return {Close{deviceKey, at, reason, disconnects}};
        }

        std::variant<Open, Close> value;
        friend bool operator==(const Action&, const Action&) = default;
    };
    using Actions = std::vector<Action>;

    Configuration configuration{};
    std::map<std::int64_t, DeviceState> states{};

    // A stored event of the device, at its stored time and value.
    Actions observe(std::int64_t deviceKey, std::int64_t at, StatsSignal signal, std::int64_t value);
    // A stored battery observation of the device.
    Actions touch(std::int64_t deviceKey, std::int64_t at);
    // The host goes to sleep: every open session closes at min(at, max(lastActivity, 1)).
    Actions closeAllForSleep(std::int64_t at);
    // Ends expired disconnects and idle sessions; moves no device's clock.
    Actions tick(std::int64_t now);

    friend bool operator==(const SessionTracker&, const SessionTracker&) = default;

private:
    // Closes the session when its pending disconnect's grace ran out before `now`.
    void closeExpiredGrace(std::int64_t deviceKey, DeviceState& state, std::int64_t now, Actions& actions) const;
    static void resetSession(DeviceState& state);
};

} // namespace WexStats

template <>
struct WexFoundation::EnumTraits<WexStats::SessionTracker::EndReason> {
    using R = WexStats::SessionTracker::EndReason;
    static constexpr std::string_view typeName = "SessionTracker.EndReason";
    static constexpr EnumCase<R> cases[] = {
        {R::unknown, 0, "unknown"}, {R::disconnect, 1, "disconnect"}, {R::lost, 2, "lost"},
        {R::sleep, 3, "sleep"},     {R::idle, 4, "idle"},             {R::crashRecovered, 5, "crashRecovered"},
    };
};

#pragma once

// Refuses Host Swap messages that are stale or replayed: a timestamp more
// than 120 s from now, or a payload id seen before. Ids are remembered for
// twice the window, long enough that a replay of an old one is stale anyway.
// Any thread.

#include "WexBase/Date.hpp"
#include "WexBase/UnfairLock.hpp"

#include <map>
#include <string>

namespace WexCore {

class HostSwapReplayGuard {
public:
    static constexpr double kWindowSeconds = 120;

    // True, and the id remembered, when the message is fresh and new.
    bool accept(const std::string& payloadID, double timestamp, WexBase::Date now);

private:
    WexBase::UnfairLock lock_;
    std::map<std::string, double> seen_ WEX_GUARDED_BY(lock_); // id → timestamp
    // The same entries by timestamp, to forget the expired ones first.
    std::multimap<double, std::map<std::string, double>::iterator> byTimestamp_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore

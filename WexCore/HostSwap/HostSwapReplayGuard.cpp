#include "WexCore/HostSwap/HostSwapReplayGuard.hpp"

#include <cmath>

namespace WexCore {

bool HostSwapReplayGuard::accept(const std::string& payloadID, double timestamp, WexBase::Date now) {
    const double offset = std::fabs(now.secondsSinceReferenceDate - timestamp);
    if (!(offset <= kWindowSeconds)) return false; // NaN is stale too
    WexBase::UnfairLockGuard guard(lock_);
    // Oldest first, so each message forgets only what has expired, never scanning the rest.
    const double oldestKept = now.secondsSinceReferenceDate - 2 * kWindowSeconds;
    while (!byTimestamp_.empty() && byTimestamp_.begin()->first < oldestKept) {
        seen_.erase(byTimestamp_.begin()->second);
        byTimestamp_.erase(byTimestamp_.begin());
    }
    const auto [entry, isNew] = seen_.emplace(payloadID, timestamp);
    if (isNew) byTimestamp_.emplace(timestamp, entry);
    return isNew;
}

} // namespace WexCore

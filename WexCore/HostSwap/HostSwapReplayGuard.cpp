#include "WexCore/HostSwap/HostSwapReplayGuard.hpp"

#include <cmath>

namespace WexCore {

bool HostSwapReplayGuard::accept(const std::string& payloadID, double timestamp, WexBase::Date now) {
    const double offset = std::fabs(now.secondsSinceReferenceDate - timestamp);
    if (!(offset <= kWindowSeconds)) return false; // NaN is stale too
    WexBase::UnfairLockGuard guard(lock_);
    std::erase_if(seen_, [&](const auto& entry) { return now.secondsSinceReferenceDate - entry.second > 2 * kWindowSeconds; });
    return seen_.emplace(payloadID, timestamp).second;
}

} // namespace WexCore

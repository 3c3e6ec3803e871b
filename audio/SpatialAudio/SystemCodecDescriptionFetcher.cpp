/*
 * Answers from the cache under the lock; on a miss it asks the source unlocked and takes the lock
 * a second time to store the result.
 */
#include "audio/SpatialAudio/SystemCodecDescriptionFetcher.hpp"

#include <stdexcept>

namespace WexAudio {

SystemCodecDescriptionFetcher::SystemCodecDescriptionFetcher(Options options) : source_(std::move(options.source)) {
    if (!source_) throw std::invalid_argument("SystemCodecDescriptionFetcher needs a codec name source");
}

std::optional<std::string> SystemCodecDescriptionFetcher::name(WCCodecType codec) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = cachedLookups_.find(codec.rawValue); found != cachedLookups_.end()) return found->second;
    }
    auto result = source_->formatName(codec.rawValue);
    WexBase::UnfairLockGuard guard(lock_);
    // Assigned rather than inserted, since another thread may have filled the entry meanwhile and
    // insertion would keep the older answer.
    cachedLookups_[codec.rawValue] = result;
    return result;
}

} // namespace WexAudio

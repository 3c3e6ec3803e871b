#include "audio/SpatialAudio/SystemCodecDescriptionFetcher.hpp"

namespace WexAudio {

SystemCodecDescriptionFetcher& SystemCodecDescriptionFetcher::shared() {
    static auto* fetcher = new SystemCodecDescriptionFetcher();
    return *fetcher;
}

SystemCodecDescriptionFetcher::SystemCodecDescriptionFetcher() : SystemCodecDescriptionFetcher(Options()) {}

SystemCodecDescriptionFetcher::SystemCodecDescriptionFetcher(Options options)
    : source_(options.source ? std::move(options.source) : platform::audio::CodecNameSource::shared()) {}

std::optional<std::string> SystemCodecDescriptionFetcher::name(WCCodecType codec) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (const auto found = cachedLookups_.find(codec.rawValue); found != cachedLookups_.end()) return found->second;
    }
    auto result = source_->formatName(codec.rawValue);
    WexBase::UnfairLockGuard guard(lock_);
    cachedLookups_[codec.rawValue] = result;
    return result;
}

} // namespace WexAudio

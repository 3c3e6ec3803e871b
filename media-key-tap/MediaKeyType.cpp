/*
 * Converts between the integers exchanged with the host and the enums, and names the values for
 * text. Integers that match no enumerator come back empty instead of being cast.
 */
#include "media-key-tap/MediaKeyType.hpp"

namespace KeyInterceptor {

std::optional<MediaKeyType> mediaKeyTypeFromRawValue(std::int64_t rawValue) {
    for (const MediaKeyType type : kAllMediaKeyTypes) {
        // The namespace is needed because the parameter hides the function of the same name. The
        // key numbers have a gap, so they are compared one by one: 7 gives mute, 4 matches
        // nothing.
        if (KeyInterceptor::rawValue(type) == rawValue) return type;
    }
    return std::nullopt;
}

std::string description(MediaKeyType type) {
    switch (type) {
    case MediaKeyType::soundUp: return "soundUp";
    case MediaKeyType::soundDown: return "soundDown";
    case MediaKeyType::brightnessUp: return "brightnessUp";
    case MediaKeyType::brightnessDown: return "brightnessDown";
    case MediaKeyType::mute: return "mute";
    }
    return {};
}

const std::set<MediaKeyType>& volumeKeys() {
    static const std::set<MediaKeyType> keys{MediaKeyType::soundUp, MediaKeyType::soundDown, MediaKeyType::mute};
    return keys;
}

const std::set<MediaKeyType>& brightnessKeys() {
    static const std::set<MediaKeyType> keys{MediaKeyType::brightnessUp, MediaKeyType::brightnessDown};
    return keys;
}

std::optional<KeyInterceptorStatus> keyInterceptorStatusFromRawValue(std::int64_t rawValue) {
    // The status numbers run from 0 to 3 without a gap, so a range test is enough; a new status
    // needs a new upper bound.
    if (rawValue < 0 || rawValue > 3) return std::nullopt;
    return static_cast<KeyInterceptorStatus>(rawValue);
}

std::string description(KeyInterceptorStatus status) {
    switch (status) {
    case KeyInterceptorStatus::inactive: return "inactive";
    case KeyInterceptorStatus::waitingForAccessibilityPermission: return "waitingForAccessibilityPermission";
    case KeyInterceptorStatus::active: return "active";
    case KeyInterceptorStatus::failed: return "failed";
    }
    return {};
}

} // namespace KeyInterceptor

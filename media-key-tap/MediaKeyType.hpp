#pragma once

// The media keys the agent intercepts, numbered as the host's auxiliary
// control key types (not evdev codes: sound up is 0), and the key-interceptor
// status reported to the host.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace KeyInterceptor {

enum class MediaKeyType : std::int64_t {
    soundUp = 0,
    soundDown = 1,
    brightnessUp = 2,
    brightnessDown = 3,
    mute = 7,
};

inline constexpr MediaKeyType kAllMediaKeyTypes[] = {MediaKeyType::soundUp, MediaKeyType::soundDown,
                                                     MediaKeyType::brightnessUp, MediaKeyType::brightnessDown,
                                                     MediaKeyType::mute};

constexpr std::int64_t rawValue(MediaKeyType type) { return static_cast<std::int64_t>(type); }
std::optional<MediaKeyType> mediaKeyTypeFromRawValue(std::int64_t rawValue);
// The case name.
std::string description(MediaKeyType type);

// {soundUp, soundDown, mute} and {brightnessUp, brightnessDown}.
const std::set<MediaKeyType>& volumeKeys();
const std::set<MediaKeyType>& brightnessKeys();

enum class KeyInterceptorStatus : std::int64_t {
    inactive = 0,
    waitingForAccessibilityPermission = 1,
    active = 2,
    failed = 3,
};

constexpr std::int64_t rawValue(KeyInterceptorStatus status) { return static_cast<std::int64_t>(status); }
std::optional<KeyInterceptorStatus> keyInterceptorStatusFromRawValue(std::int64_t rawValue);
std::string description(KeyInterceptorStatus status);

} // namespace KeyInterceptor

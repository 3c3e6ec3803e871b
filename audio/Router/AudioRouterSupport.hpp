#pragma once
// Helpers shared by the router's source files (not part of its interface).
#include "audio/AudioDevice.hpp"
#include "audio/Router/AudioRouter.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "WexBase/Error.hpp"
#include <exception>
#include <string>

namespace WexAudio::routerdetail {

// Log prefixes of routing steps and of Spatial Audio.
inline constexpr const char* kRoutingPrefix = "\xF0\x9F\x9A\xA7";
inline constexpr const char* kSpatialAudioPrefix = "\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBB\xF0\x9F\x9A\x80";

// The router's "main actor" steps wait on the main queue (checked: never from
// there), except those of the operations that may be called there, which
// pass WhenOnMain::runInline.
using platform::dispatch::waitOnMain;
using platform::dispatch::WhenOnMain;

// Its name, else the name read when it was made, else "<Unknown Device Name>".
inline std::string displayName(const AudioDevice& device) {
    if (auto name = device.name()) return *name;
    if (const auto& cached = device.cachedDeviceName()) return *cached;
    return "<Unknown Device Name>";
}

// An error's description for a log line.
inline std::string errorText(const std::exception& error) {
    if (const auto* described = dynamic_cast<const WexBase::Error*>(&error)) return described->errorDescription();
    return error.what();
}

inline std::string routeText(const std::optional<AudioRoute>& route) { return route ? route->description() : "?"; }

} // namespace WexAudio::routerdetail

namespace WexAudio {

template <class T, class V>
void AudioRouter::publish(WexFoundation::Published<T>& field, V&& value) {
    WEX_ASSERT_ON_QUEUE(platform::dispatch::mainQueue());
    objectWillChange_.send(true);
    field.set(T(std::forward<V>(value)));
}

} // namespace WexAudio

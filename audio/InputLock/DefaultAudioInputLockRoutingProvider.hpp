#pragma once
// The routing side of the audio input lock: publishes the UID of the
// current default input device (every assignment, equal ones too), tells
// whether a UID belongs to a present input device, gives a UID's input
// route, and makes a device the default input by UID. It works on the
// audio layer directly, not on the router's state. The lock's policy is
// its caller's.
//
// The first value is read by make() on the caller's thread; later ones
// after each default-input change, on the main queue. Releasing the
// provider ends its observation and logs "👋🏻 Bye".
//
//   auto provider = DefaultAudioInputLockRoutingProvider::make(DiskLog::audio().prefixed("InputLock"), {.ca = &hub});
//   auto token = provider->currentInputRouteUID().sink(follow);
//   provider->setCurrentInputRoute("AA-BB-CC-DD-EE-FF:input");
#include "audio/Routes/AudioRoute.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "WexFoundation/Concurrency/Published.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexBase/Cancellable.hpp"
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexAudio {

class CoreAudioHub;

class DefaultAudioInputLockRoutingProvider
    : public std::enable_shared_from_this<DefaultAudioInputLockRoutingProvider> {
public:
    struct Options {
        CoreAudioHub* ca = nullptr;                                // required; outlives the provider
        platform::dispatch::NotificationCenter* center = nullptr;  // null: the default centre
    };

    // Throws std::invalid_argument without the hub.
    static std::shared_ptr<DefaultAudioInputLockRoutingProvider> make(WexFoundation::DiskLog logger, Options options);
    ~DefaultAudioInputLockRoutingProvider();

    // Absent without a default input device or while it has no UID.
    const WexFoundation::Published<std::optional<std::string>>& currentInputRouteUID() const { return currentInputRouteUID_; }

    // The default input's UID now; logs nothing and publishes nothing.
    std::optional<std::string> readCurrentInputRouteUID() const;
    // Whether a device with input channels has exactly this UID.
    bool isRouteAvailable(const std::string& uid) const;
    // Throws TextError "Device not found with UID "<uid>"." or "Core Audio
    // rejected the request to set "<uid>" as the default input device.".
    // Writes even when the device is the default already.
    void setCurrentInputRoute(const std::string& uid);
    // The device's input route; nothing when no device has the UID.
    std::optional<AudioRoute> route(const std::string& uid) const;

private:
    DefaultAudioInputLockRoutingProvider(WexFoundation::DiskLog logger, Options options);
    void readCurrentInputRoute();
    std::vector<std::string> availableRouteUIDs() const;

    const WexFoundation::DiskLog logger_;
    CoreAudioHub& ca_;
    WexFoundation::Published<std::optional<std::string>> currentInputRouteUID_;
    std::vector<WexBase::Cancellable> cancellables_;
};

} // namespace WexAudio

#pragma once

// Asks the firmware web service whether a newer firmware build exists for a
// headset, at most once an hour per device, asks again for every device seen
// once a day, and tells its owner of a new build once per headset and build,
// across launches. The service decides; the checker never compares versions.
// Two plain look-ups of the service come with it.
//
// THREADS: the checker lives on its queue (the main queue by default):
// checkForFirmwareUpdates(), startPeriodicChecks() and the owner's callback
// run there. Replies arrive on the HTTP session's queue; the look-ups'
// completions run there, exactly once, with the record or an error.
//
// SERVICE: GET <base>/check?model=&build=, <base>/supportedDeviceModels,
// <base>/latestFirmwareVersion?model= with "X-Wexlo-Version" (the short
// version), 60 s without data at most, bodies up to 1 MiB. The base is
// "https://<WEXLO_FIRMWARE_HOST>/v2". A reply is read in this order:
// transport error; 204 or 304 (no body: code 1002 of "<vendor>.WexCore");
// an {"error": text} object (DisplayError, whatever the status); any other
// status outside 2xx (StatusError); the operation's record (or its
// DecodingError).
//
// RECORD: "firmwareUpdateNotifiedDeviceTokens" in the standard defaults, a
// list of "<aa:bb:cc:dd:ee:ff>+<build>" texts that only grows ("<device
// id>+<build>" for a device without a six-byte address).
//
//   DeviceFirmwareUpdateChecker checker(preferences, knowledge);
//   checker.setHandleFirmwareUpdateAvailable([](const Device& device, const DeviceFirmwareUpdate& update) { ... });
//   checker.startPeriodicChecks();
//   checker.checkForFirmwareUpdates(headset, "6A300");      // on the main queue

#include "WexCore/DeviceServices/DeviceFirmwareRecords.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/Error.hpp"

#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace platform::defaults {
class Defaults;
}
namespace platform::http {
class Session;
}
namespace WexFoundation {
class DeviceKnowledgeManager;
struct Device;
} // namespace WexFoundation

namespace WexCore {

class SyncedPreferences;

class DeviceFirmwareUpdateChecker {
public:
    // The service's own words for a failed request ({"error": text}).
    class DisplayError : public WexBase::Error {
    public:
        using WexBase::Error::Error;
    };
    // A reply with a status outside 2xx that carried no error text.
    class StatusError : public WexBase::Error {
    public:
        explicit StatusError(long statusCode);
        long statusCode() const { return statusCode_; }

    private:
        long statusCode_;
    };

    using UpdateHandler = std::function<void(const WexFoundation::Device&, const DeviceFirmwareUpdate&)>;
    template <class Record>
    using Completion = std::function<void(std::variant<Record, std::exception_ptr>)>;

    struct Options {
        // "https://<WEXLO_FIRMWARE_HOST>/v2" by default.
        std::string baseURL{};
        // Seconds a request may go without receiving anything.
        double timeoutInterval = 60;
        // Default: a session the checker makes and owns, bodies capped at 1 MiB.
        std::shared_ptr<const platform::http::Session> session{};
        // Where the notified tokens are kept; default: the standard defaults.
        platform::defaults::Defaults* defaults = nullptr;
        // Times the throttle and the daily timer; default: Clock::boottime(),
        // which a wall clock set back does not move.
        platform::dispatch::Clock* clock = nullptr;
        // Default: the main queue.
        std::optional<platform::dispatch::DispatchQueue> queue{};
    };

    static constexpr std::chrono::seconds minCheckInterval{3'600};
    static constexpr std::chrono::seconds periodicCheckInterval{86'400};
    // How late the daily check may run; the clock fires it on time.
    static constexpr std::chrono::seconds periodicCheckTolerance{10'800};
    // The largest reply body accepted.
    static constexpr std::uint64_t maximumBodySize = 1024 * 1024;

    // Starts nothing.
    // Over the preferences and the knowledge (both non-null).
    DeviceFirmwareUpdateChecker(std::shared_ptr<SyncedPreferences> prefs,
                                std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge, Options options);
    // Stops the timer; replies still on their way find the checker gone.
    ~DeviceFirmwareUpdateChecker();
    DeviceFirmwareUpdateChecker(const DeviceFirmwareUpdateChecker&) = delete;
    DeviceFirmwareUpdateChecker& operator=(const DeviceFirmwareUpdateChecker&) = delete;

    // Called on the checker's queue with each headset and its new build.
    void setHandleFirmwareUpdateAvailable(UpdateHandler handler);

    // On the checker's queue. Unless the setting is off or the device was
    // checked less than an hour ago: remembers the device for the daily
    // checks and asks the service; a new build reaches the handler.
    void checkForFirmwareUpdates(const WexFoundation::Device& device, const std::string& currentVersion);
    // On the checker's queue. (Re)starts the daily re-check; checks nothing now.
    void startPeriodicChecks();

    void fetchSupportedDeviceModels(Completion<DeviceFirmwareSupportedModelsResponse> completion) const;
    void fetchLatestFirmwareVersion(const std::string& model,
                                    Completion<DeviceFirmwareUpdateLatestVersionResponse> completion) const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace WexCore

#pragma once

// Watches the event tap from a thread of its own. Every half second, while a
// tap is installed, it looks at how long the running tap callback has run and
// at the input-access permission: it removes the tap when the permission is
// gone, and asks for the process's end (status 1) when the callback has run
// for more than a second or the permission check does not answer within two
// seconds.
//
// Ending the process is what frees a hung tap: the tap thread holds the
// devices' grabs, and the kernel drops a grab with its descriptor when the
// process ends (main ends with _exit when that thread outlives its stop).
//
//   auto watchdog = KeyInterceptorWatchdog::create(controller, [&] { return checkTrust(); },
//                                                 [&] { queue.async([&] { reconcile(); }); });
//   watchdog->start();

#include "media-key-tap/KeyInterceptorController.hpp"

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>

namespace KeyInterceptor {

enum class TrustCheckOutcome { trusted, notTrusted, timedOut };

struct KeyInterceptorWatchdogOptions {
    // Sleeps, the callback's running time and the check's time-out.
    platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
    // Asks for the process's end with status 1 (main's exit request); run
    // once the tap is removed. None: the tap is only removed.
    std::function<void()> exit;
    // Called after every check on the watchdog thread (tests wait on it).
    std::function<void()> afterCheck;
};

class KeyInterceptorWatchdog : public std::enable_shared_from_this<KeyInterceptorWatchdog> {
public:
    using Options = KeyInterceptorWatchdogOptions;

    static constexpr auto kCheckPeriod = std::chrono::milliseconds(500);
    static constexpr double kLongestCallbackSeconds = 1.0;
    static constexpr auto kTrustCheckTimeout = std::chrono::seconds(2);

    static std::shared_ptr<KeyInterceptorWatchdog> create(std::shared_ptr<KeyInterceptorController> tapController,
                                                          std::function<bool()> checkTrust,
                                                          std::function<void()> onTrustLost, Options options = {});
    ~KeyInterceptorWatchdog();
    KeyInterceptorWatchdog(const KeyInterceptorWatchdog&) = delete;
    KeyInterceptorWatchdog& operator=(const KeyInterceptorWatchdog&) = delete;

    // Starts the watchdog thread; later calls, and calls after stop(), do nothing.
    void start();
    // Ends the watchdog thread and waits for it (a check under way ends
    // first, within the trust check's time-out). Not on the watchdog thread.
    void stop();

private:
    KeyInterceptorWatchdog(std::shared_ptr<KeyInterceptorController> tapController, std::function<bool()> checkTrust,
                           std::function<void()> onTrustLost, Options options);

    void check();
    TrustCheckOutcome checkTrustWithTimeout();
    void terminate(const std::string& reason);

    platform::log::Logger logger_;
    std::shared_ptr<KeyInterceptorController> tapController_;
    std::function<bool()> checkTrust_;
    std::function<void()> onTrustLost_;
    platform::dispatch::Clock clock_;
    platform::dispatch::DispatchQueue trustCheckQueue_;
    std::function<void()> exit_;
    std::function<void()> afterCheck_;
    WexBase::UnfairLock lock_;
    std::thread thread_ WEX_GUARDED_BY(lock_);
    std::stop_source stop_;
};

} // namespace KeyInterceptor

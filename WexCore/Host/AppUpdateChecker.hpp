#pragma once

// Asks every 20 hours whether a newer build is available and has the user
// told about each new build once. Where the answer comes from and how the
// user is told are handed in.
//
//   AppUpdateChecker checker(backend, notifier, preferences.isAutomaticallyCheckForUpdatesEnabled);
//   checker.startPeriodicChecks();           // the helper only; checks at once
//   checker.setIsEnabled(false);             // from any thread
//
// The builds told about are kept under "notifiedBuildNumbers" in the
// standard defaults, as a list of integers that only grows.

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::defaults {
class Defaults;
}

namespace WexCore {

class AppUpdateBackend {
public:
    using Completion = std::function<void(bool updateAvailable, std::int64_t buildNumber,
                                          const std::optional<std::string>& message)>;
    virtual ~AppUpdateBackend() = default;
    // Calls completion once, on any thread; a failed request answers false, 0, none.
    virtual void checkForUpdates(Completion completion) = 0;
};

class AppUpdateNotifier {
public:
    virtual ~AppUpdateNotifier() = default;
    // message is plain text, shown as such (never read as markup).
    virtual void notifyUpdateAvailable(const std::optional<std::string>& message) = 0;
};

class AppUpdateChecker {
public:
    struct Options {
        // Default: the standard defaults.
        platform::defaults::Defaults* defaults = nullptr;
        // Where the timer's checks start; default: the process's main queue.
        std::optional<platform::dispatch::DispatchQueue> queue{};
        // Default: Clock::boottime(), so that time asleep counts towards the interval.
        platform::dispatch::Clock* clock = nullptr;
        // Default: isRunningInWexloHelper().
        std::function<bool()> isRunningInHelper{};
    };

    static constexpr std::chrono::hours checkInterval{20};

    AppUpdateChecker(std::shared_ptr<AppUpdateBackend> backend, std::shared_ptr<AppUpdateNotifier> notifier,
                     bool isEnabled, Options options);
    AppUpdateChecker(std::shared_ptr<AppUpdateBackend> backend, std::shared_ptr<AppUpdateNotifier> notifier,
                     bool isEnabled)
        : AppUpdateChecker(std::move(backend), std::move(notifier), isEnabled, Options{}) {}
    // Stops the timer; answers still on their way find the checker gone.
    ~AppUpdateChecker();

    AppUpdateChecker(const AppUpdateChecker&) = delete;
    AppUpdateChecker& operator=(const AppUpdateChecker&) = delete;

    bool isEnabled() const;
    void setIsEnabled(bool isEnabled);

    // In the helper: (re)starts the 20-hour timer and checks at once.
    // Elsewhere only logs.
    void startPeriodicChecks();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace WexCore

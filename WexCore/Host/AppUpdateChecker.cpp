/*
 * Runs a timer whose ticks ask the backend for a newer build and passes build numbers not seen
 * before to the notifier. The work lives in a shared State that pending callbacks hold only
 * weakly, so a late tick or answer does nothing once the state is gone. A tick hops from the clock
 * to the queue, arms its successor and then checks; the answer is handled on whichever thread the
 * backend uses. The list of builds in the defaults decides whether a build is new.
 */
#include "WexCore/Host/AppUpdateChecker.hpp"

#include "WexBase/BuildIdentity.hpp"
#include "WexBase/UnfairLock.hpp"
#include "WexBase/Value.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>
#include <vector>

namespace WexCore {

namespace {

constexpr const char* kNotifiedBuildNumbersKey = "notifiedBuildNumbers";

// The stored list; anything but a list of integers counts as empty.
std::vector<std::int64_t> buildNumbers(const std::optional<WexBase::Value>& stored) {
    std::vector<std::int64_t> numbers;
    const auto* array = stored ? stored->arrayValue() : nullptr;
    if (!array) return {};
    for (const auto& element : *array) {
        const auto number = element.integerValue();
        // One element without an integer value discards the whole list: 7, "x", 9 reads as empty,
        // not as 7 and 9, and the next new build then replaces it.
        if (!number) return {};
        numbers.push_back(*number);
    }
    return numbers;
}

} // namespace

// Must be owned by a shared_ptr: without one weak_from_this() gives an empty pointer and the
// callbacks would do nothing. Options left unset get their defaults here, once.
struct AppUpdateChecker::State : std::enable_shared_from_this<State> {
    State(std::shared_ptr<AppUpdateBackend> backend, std::shared_ptr<AppUpdateNotifier> notifier, bool enabled,
          Options options)
        : backend(std::move(backend)),
          notifier(std::move(notifier)),
          isEnabled(enabled),
          defaults(options.defaults ? *options.defaults : platform::defaults::Defaults::standard()),
          clock(options.clock ? *options.clock : platform::dispatch::Clock::boottime()),
          queue(options.queue.value_or(platform::dispatch::mainQueue())),
          isRunningInHelper(options.isRunningInHelper ? options.isRunningInHelper
                                                      : std::function<bool()>(WexFoundation::isRunningInWexloHelper)) {}

    const std::shared_ptr<AppUpdateBackend> backend;
    const std::shared_ptr<AppUpdateNotifier> notifier;
    // Set on the main thread, read where the backend answers.
    std::atomic<bool> isEnabled;
    // Held by reference, so a suite handed in through the options must outlive this state, which
    // an answer being handled can keep alive past the checker.
    platform::defaults::Defaults& defaults;
    const platform::dispatch::Clock clock;
    const platform::dispatch::DispatchQueue queue;
    const std::function<bool()> isRunningInHelper;
    const platform::log::Logger logger{WexBase::BuildIdentity::identifier("WexCore"), "AppUpdateChecker"};

    WexBase::UnfairLock lock;
    // The latest timer armed; 0 means none, which cancelTimer() relies on.
    platform::dispatch::Clock::TimerId timer WEX_GUARDED_BY(lock) = 0;

    void schedule() {
        WexBase::UnfairLockGuard guard(lock);
        timer = clock.schedule(clock.now() + checkInterval, [weak = weak_from_this()] {
            if (auto self = weak.lock()) {
                // The pointer is checked again on the queue, because the checker may be destroyed
                // between the clock's callback and this block.
                self->queue.async([weak] {
                    if (auto state = weak.lock()) {
                        // Armed before the check, so the next interval starts at this tick
                        // whatever the check does.
                        state->schedule();
                        state->check();
                    }
                });
            }
        });
    }

    void cancelTimer() {
        WexBase::UnfairLockGuard guard(lock);
        if (timer != 0) clock.cancel(timer);
        timer = 0;
    }

    void check() {
        logger.debug("checkForUpdates(_:)");
        // Ticks go on while checks are off, so turning them on again takes effect at the next tick
        // without a restart.
        if (!isEnabled.load()) {
            logger.debug("Automatic updates disabled, skipping check");
            return;
        }
        backend->checkForUpdates([weak = weak_from_this()](bool available, std::int64_t build,
                                                           const std::optional<std::string>& message) {
            if (auto self = weak.lock()) self->handleResult(available, build, message);
        });
    }

    void handleResult(bool available, std::int64_t build, const std::optional<std::string>& message) {
        logger.debug("handleCheckForUpdatesResult(updateAvailable:buildNumber:message:) " +
                     std::string(available ? "true" : "false") + " " + std::to_string(build) + " " +
                     (message ? *message : std::string("nil")));
        if (!available) {
            logger.debug("No app updates available");
            return;
        }
        // Appended under the suite's lock, so two answers at once add the build once.
        bool added = false;
        // The lambda returns the value to store. With 101 and 102 stored, an answer of 102 returns
        // the old list and leaves added false; 103 stores 101, 102, 103 and sets it.
        defaults.modifyValue(kNotifiedBuildNumbersKey, [&](const std::optional<WexBase::Value>& stored) {
            auto numbers = buildNumbers(stored);
            added = std::find(numbers.begin(), numbers.end(), build) == numbers.end();
            if (!added) return stored;
            numbers.push_back(build);
            WexBase::Value::Array array;
            for (const auto number : numbers) array.push_back(WexBase::Value(number));
            return std::optional<WexBase::Value>(WexBase::Value(std::move(array)));
        });
        if (!added) {
            logger.debug("Already notified the user about build " + std::to_string(build) + ", skipping notification");
            return;
        }
        // A build found while notifications are off counts as notified: it is
        // recorded above and not announced later.
        if (isEnabled.load()) {
            notifier->notifyUpdateAvailable(message);
        } else {
            logger.debug("Skipping notification: disabled by preferences");
        }
    }
};

AppUpdateChecker::AppUpdateChecker(std::shared_ptr<AppUpdateBackend> backend, std::shared_ptr<AppUpdateNotifier> notifier,
                                   bool isEnabled, Options options)
    : state_(std::make_shared<State>(std::move(backend), std::move(notifier), isEnabled, std::move(options))) {}

// Cancels the pending tick. A tick or answer already under way holds its own strong reference to
// the state and can finish.
AppUpdateChecker::~AppUpdateChecker() { state_->cancelTimer(); }

bool AppUpdateChecker::isEnabled() const { return state_->isEnabled.load(); }

void AppUpdateChecker::setIsEnabled(bool isEnabled) { state_->isEnabled.store(isEnabled); }

void AppUpdateChecker::startPeriodicChecks() {
    state_->logger.debug("startPeriodicChecks()");
    if (!state_->isRunningInHelper()) return;
    // Dropping the pending timer first keeps a repeated call from leaving two chains of ticks, of
    // which the stored id could cancel only one.
    state_->cancelTimer();
    state_->schedule();
    state_->check();
}

} // namespace WexCore

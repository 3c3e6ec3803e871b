/*
 * Runs periodic checks on one thread and asks the permission question on a separate queue, so that
 * a question that hangs cannot hang the thread timing it. start() launches the loop, and each
 * round leaves the tap alone, removes it and calls the trust-lost handler, or goes through
 * terminate(). The loop owns no reference between rounds, so it does not keep the watchdog alive.
 * A stop request cannot be taken back, which is why a stopped watchdog never starts again.
 */
#include "media-key-tap/KeyInterceptorWatchdog.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"


#include <fmt/format.h>

#include <condition_variable>
#include <optional>
#include <pthread.h>

namespace KeyInterceptor {

namespace {

// The outcome of one permission check, filled by the check's task (which may
// finish after nobody waits any more).
struct TrustBox {
    WexBase::UnfairLock lock;
    std::condition_variable_any changed;
    std::optional<TrustCheckOutcome> outcome WEX_GUARDED_BY(lock);
    bool expired WEX_GUARDED_BY(lock) = false;
};

} // namespace

std::shared_ptr<KeyInterceptorWatchdog> KeyInterceptorWatchdog::create(
    std::shared_ptr<KeyInterceptorController> tapController, std::function<bool()> checkTrust,
    std::function<void()> onTrustLost, Options options) {
    return std::shared_ptr<KeyInterceptorWatchdog>(new KeyInterceptorWatchdog(
        std::move(tapController), std::move(checkTrust), std::move(onTrustLost), std::move(options)));
}

KeyInterceptorWatchdog::KeyInterceptorWatchdog(std::shared_ptr<KeyInterceptorController> tapController,
                                               std::function<bool()> checkTrust, std::function<void()> onTrustLost,
                                               Options options)
    : logger_(KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor"), "Watchdog"),
      tapController_(std::move(tapController)),
      checkTrust_(std::move(checkTrust)),
      onTrustLost_(std::move(onTrustLost)),
      clock_(options.clock),
      trustCheckQueue_(KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor.watchdog.trust"),
                       {.qualityOfService = platform::dispatch::QualityOfService::userInteractive, .clock = &clock_}),
      exit_(std::move(options.exit)),
      afterCheck_(std::move(options.afterCheck)) {}

KeyInterceptorWatchdog::~KeyInterceptorWatchdog() {
    stop_.request_stop();
    WexBase::UnfairLockGuard guard(lock_);
    if (!thread_.joinable()) return;
    // The thread itself may hold the last reference for a moment.
    if (thread_.get_id() == std::this_thread::get_id()) {
        // A thread cannot join itself. Once detached, the loop uses only its own captures and ends
        // at the next sleep or failed weak lock, without touching this object.
        thread_.detach();
    } else {
        thread_.join();
    }
}

void KeyInterceptorWatchdog::stop() {
    stop_.request_stop();
    std::thread thread;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Taking the thread out lets the join below run without the lock held, and a second stop()
        // then finds nothing to join.
        thread = std::move(thread_);
    }
    if (thread.joinable()) thread.join();
}

void KeyInterceptorWatchdog::start() {
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (thread_.joinable() || stop_.stop_requested()) return;
        // weak_from_this() yields something lockable only because create() puts the object in a
        // shared_ptr. The clock and stop token are copied so that the loop can sleep without the
        // watchdog.
        thread_ = std::thread([weak = weak_from_this(), clock = clock_, stop = stop_.get_token()] {
            for (;;) {
                if (!clock.sleepFor(kCheckPeriod, stop)) return;
                const auto watchdog = weak.lock();
                if (!watchdog) return;
                watchdog->check();
            }
        });
        // At most 15 bytes: the start of "<prefix>.Wexlo.KeyInterceptor.watchdog".
        pthread_setname_np(thread_.native_handle(),
                           KeyInterceptorIdentity::withVendorPrefix(".Wexlo.KeyInterceptor.watchdog").substr(0, 15).c_str());
    }
    logger_.notice("Watchdog started");
}

void KeyInterceptorWatchdog::check() {
    if (tapController_->hasTap()) {
        const auto elapsed = tapController_->callbackElapsedTime();
        // With no elapsed time the permission is checked instead. If checks take no time, a
        // callback begun 0.3 s after one check is 0.2, 0.7 and 1.2 s old at the next three, so the
        // third ends it.
        if (elapsed && *elapsed > kLongestCallbackSeconds) {
            terminate(fmt::format("the event tap callback has been executing for {:.1f}s", *elapsed));
        } else {
            switch (checkTrustWithTimeout()) {
            case TrustCheckOutcome::trusted: break;
            case TrustCheckOutcome::notTrusted:
                logger_.error("Accessibility permission is gone, removing the event tap");
                tapController_->removeTap();
                // Runs on the watchdog thread, so the handler must not call stop() directly.
                if (onTrustLost_) onTrustLost_();
                break;
            case TrustCheckOutcome::timedOut:
                // The interval as a dispatch interval prints itself: "seconds(2)".
                terminate(fmt::format("the Accessibility permission check didn't complete within seconds({})",
                                      kTrustCheckTimeout.count()));
                break;
            }
        }
    }
    if (afterCheck_) afterCheck_();
}

TrustCheckOutcome KeyInterceptorWatchdog::checkTrustWithTimeout() {
    // Shared with the timer and the queued task, since a late answer may still write to it after
    // this method has returned.
    const auto box = std::make_shared<TrustBox>();
    const auto timer = clock_.schedule(clock_.now() + kTrustCheckTimeout, [box] {
        WexBase::UnfairLockGuard guard(box->lock);
        box->expired = true;
        box->changed.notify_all();
    });
    trustCheckQueue_.async([box, checkTrust = checkTrust_] {
        const bool trusted = checkTrust();
        WexBase::UnfairLockGuard guard(box->lock);
        box->outcome = trusted ? TrustCheckOutcome::trusted : TrustCheckOutcome::notTrusted;
        box->changed.notify_all();
    });
    TrustCheckOutcome outcome = TrustCheckOutcome::timedOut;
    {
        WexBase::UnfairUniqueLock lock(box->lock);
        while (!box->outcome && !box->expired) box->changed.wait(lock);
        // An answer wins over the time-out if both are set by the time this thread wakes.
        if (box->outcome) outcome = *box->outcome;
    }
    // Otherwise quick answers would leave timers behind: a check every half second against a
    // two-second time-out keeps about four pending.
    clock_.cancel(timer);
    return outcome;
}

void KeyInterceptorWatchdog::terminate(const std::string& reason) {
    logger_.fault(fmt::format("Terminating the process because {}", reason));
    tapController_->removeTap();
    // main stops in order; a hung tap thread that outlives that stop makes
    // it end with _exit, and the kernel then drops the grabs it holds.
    if (exit_) exit_();
}

} // namespace KeyInterceptor

/*
 * Turns the arbiter's callback into a blocking call: the calling thread starts arbitration, waits
 * on a condition variable until the callback has filled a shared answer, and throws if that answer
 * holds an error. After a success the defaults switch decides whether to return still in
 * arbitration or to sleep and then leave it.
 */
#include "audio/ZorPods/ZorPodsArbitration.hpp"

#include "audio/DiskLogAudio.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/LodoFoundation/TextError.hpp"
#include "WexBase/UnfairLock.hpp"

#include <fmt/format.h>

#include <condition_variable>
#include <stdexcept>

namespace WexAudio {

namespace {

constexpr const char* kWaitAndLeaveKey = "EnableZorPodsArbitrationWaitAndLeave";

// The arbiter's one answer.
struct ArbitrationAnswer {
    WexBase::UnfairLock lock;
    std::condition_variable_any arrived;
    bool done WEX_GUARDED_BY(lock) = false;
    std::optional<std::string> error WEX_GUARDED_BY(lock);
};

} // namespace

ZorPodsArbitration::ZorPodsArbitration(Options options)
    : logger_(DiskLog::audio().prefixed("ZorPodsArbitration")),
      arbiter_(options.arbiter ? std::move(options.arbiter)
                               : throw std::invalid_argument("ZorPodsArbitration needs the routing arbiter")),
      defaults_(options.defaults ? std::move(options.defaults) : WexFoundation::wexloGroupDefaultsInstance().get()),
      clock_(options.clock ? *options.clock : platform::dispatch::Clock::steady()) {}

void ZorPodsArbitration::enterArbitrationIfNeeded(std::stop_token stop) {
    ensureSingleUse();
    logger_.log(fmt::format("Entering arbitration for {:.0f}s", arbitrationDuration.count()));

    // The callback holds its own reference, so the answer outlives this call if the callback is
    // kept or run again later.
    const auto answer = std::make_shared<ArbitrationAnswer>();
    arbiter_->beginArbitration(platform::audio::RoutingArbiter::Category::playback,
                               [answer](bool, std::optional<std::string> error) {
                                   {
                                       WexBase::UnfairLockGuard guard(answer->lock);
                                       // The first answer counts; a repeated callback cannot
                                       // overwrite it.
                                       if (answer->done) return;
                                       answer->done = true;
                                       answer->error = std::move(error);
                                   }
                                   // Notified with the lock released, so the woken thread can take
                                   // it at once.
                                   answer->arrived.notify_all();
                               });
    std::optional<std::string> error;
    {
        // The loop covers spurious wakeups and an answer that came before the wait, when done is
        // already true. A stop request does not end this wait.
        WexBase::UnfairUniqueLock guard(answer->lock);
        while (!answer->done) answer->arrived.wait(guard);
        error = answer->error;
    }
    if (error) {
        logger_.log(fmt::format("🟡 AVAudioRoutingArbiter failure: {}", *error));
        throw LodoFoundation::TextError("Arbitration failed: " + *error);
    }
    logger_.log("🟢 Successfully entered arbitration");

    // An unset switch counts as off. Both conditions return with the arbitration still entered.
    if (!defaults_->boolForKey(kWaitAndLeaveKey).value_or(false) || stop.stop_requested()) return;
    // A false result is treated as a stop during the sleep and becomes an error, unlike the quiet
    // returns before and after it.
    if (!clock_.sleepFor(std::chrono::duration_cast<platform::dispatch::Clock::Duration>(arbitrationDuration), stop)) {
        const std::string cancelled = WexFoundation::CancellationError().errorDescription();
        logger_.log(fmt::format("🟡 AVAudioRoutingArbiter failure: {}", cancelled));
        throw LodoFoundation::TextError("Arbitration failed: " + cancelled);
    }
    if (stop.stop_requested()) return;
    arbiter_->leaveArbitration();
    logger_.log("🟢 Done!");
}

} // namespace WexAudio

#include "WexFoundation/Concurrency/Task.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"
#include "WexFoundation/Concurrency/TaskPool.hpp"

#include "WexBase/UnfairLock.hpp"

#include <atomic>
#include <condition_variable>

namespace WexFoundation {

WexBase::SharedInstance<platform::dispatch::DispatchQueue>& taskPoolInstance() {
    // Leaked on purpose, as the main queue's: a task may start during static
    // destruction. A runtime installs its own pool, which its stop ends.
    static auto* const instance = new WexBase::SharedInstance<platform::dispatch::DispatchQueue>([] {
        return std::make_shared<platform::dispatch::DispatchQueue>("WexFoundation/Tasks",
                                                                   platform::dispatch::QueueOptions{.width = kTaskPoolWidth});
    });
    return *instance;
}

std::shared_ptr<platform::dispatch::DispatchQueue> makeTaskPool(platform::dispatch::ProcessThreads& threads) {
    return std::make_shared<platform::dispatch::DispatchQueue>(
        threads.makeQueue("WexFoundation/Tasks", {.width = kTaskPoolWidth}));
}

} // namespace WexFoundation

namespace WexFoundation::detail {

namespace {

using platform::dispatch::Clock;
using platform::dispatch::DispatchQueue;

// The installed pool; a waiter runs a task that no worker has taken yet.
std::shared_ptr<DispatchQueue> taskPool() { return taskPoolInstance().get(); }

thread_local std::optional<TaskPriority> runningPriority;

enum class Phase { pending, running, finished };

} // namespace

struct TaskCore::State {
    std::function<void(std::stop_token)> body;
    std::optional<TaskPriority> priority;
    std::stop_source stop;
    std::atomic<Phase> phase{Phase::pending};
    WexBase::UnfairLock lock;
    std::condition_variable_any finished;
    std::exception_ptr error WEX_GUARDED_BY(lock);
};

TaskCore::TaskCore(std::function<void(std::stop_token)> body, std::optional<TaskPriority> priority)
    : state_(std::make_unique<State>()) {
    state_->body = std::move(body);
    state_->priority = priority ? priority : runningPriority;
}

TaskCore::~TaskCore() = default;

void TaskCore::start(const std::shared_ptr<TaskCore>& self) {
    const auto pool = taskPool();
    pool->async([self] { self->run(); });
    // Dropped by a pool that has stopped: the body is asked to stop and runs
    // only if a waiter runs it.
    if (pool->isStopped()) cancel();
}

void TaskCore::run() {
    auto expected = Phase::pending;
    if (!state_->phase.compare_exchange_strong(expected, Phase::running)) return;
    const auto outer = std::exchange(runningPriority, state_->priority);
    std::exception_ptr error;
    try {
        state_->body(state_->stop.get_token());
    } catch (...) {
        error = std::current_exception();
    }
    runningPriority = outer;
    state_->body = nullptr; // releases what the body captured
    WexBase::UnfairLockGuard guard(state_->lock);
    state_->error = error;
    state_->phase = Phase::finished;
    state_->finished.notify_all();
}

void TaskCore::wait() {
    run();
    WexBase::UnfairUniqueLock held(state_->lock);
    while (state_->phase != Phase::finished) state_->finished.wait(held);
    if (state_->error) std::rethrow_exception(state_->error);
}

void TaskCore::cancel() { state_->stop.request_stop(); }

bool TaskCore::isCancelled() const { return state_->stop.stop_requested(); }

std::stop_token TaskCore::stopToken() const { return state_->stop.get_token(); }

std::optional<TaskPriority> TaskCore::currentPriority() { return runningPriority; }

void runWithTimeout(Clock::Duration limit, std::function<void(std::stop_token)> operation,
                    std::optional<TaskPriority> priority, Clock& clock) {
    struct Outcome {
        WexBase::UnfairLock lock;
        std::condition_variable_any changed;
        bool finished WEX_GUARDED_BY(lock) = false;
        bool timedOut WEX_GUARDED_BY(lock) = false;
        std::exception_ptr error WEX_GUARDED_BY(lock);
    };
    auto outcome = std::make_shared<Outcome>();
    auto core = std::make_shared<TaskCore>(
        [outcome, operation = std::move(operation)](std::stop_token stop) {
            std::exception_ptr error;
            try {
                if (stop.stop_requested()) throw CancellationError();
                operation(stop);
            } catch (...) {
                error = std::current_exception();
            }
            WexBase::UnfairLockGuard guard(outcome->lock);
            if (outcome->timedOut) return;
            outcome->finished = true;
            outcome->error = error;
            outcome->changed.notify_all();
        },
        priority);
    const auto timer = clock.schedule(clock.now() + limit, [outcome] {
        WexBase::UnfairLockGuard guard(outcome->lock);
        if (outcome->finished) return;
        outcome->timedOut = true;
        outcome->changed.notify_all();
    });
    core->start(core);

    WexBase::UnfairUniqueLock held(outcome->lock);
    while (!outcome->finished && !outcome->timedOut) outcome->changed.wait(held);
    const bool timedOut = outcome->timedOut;
    const auto error = outcome->error;
    held.unlock();
    clock.cancel(timer);
    if (timedOut) {
        // The operation is asked to stop but not waited for.
        core->cancel();
        throw TimeoutError();
    }
    if (error) std::rethrow_exception(error);
}

} // namespace WexFoundation::detail

#include "WexFoundation/Concurrency/Task.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace WexFoundation::detail {

namespace {

using platform::dispatch::Clock;
using platform::dispatch::DispatchQueue;

// Tasks block (on I/O, on other tasks), so the pool allows many at once; a
// waiter runs a task that no worker has taken yet.
constexpr std::size_t kTaskPoolWidth = 64;

const DispatchQueue& taskPool() {
    static const auto* pool = new DispatchQueue("WexFoundation/Tasks", {.width = kTaskPoolWidth});
    return *pool;
}

thread_local std::optional<TaskPriority> runningPriority;

enum class Phase { pending, running, finished };

} // namespace

struct TaskCore::State {
    std::function<void(std::stop_token)> body;
    std::optional<TaskPriority> priority;
    std::stop_source stop;
    std::atomic<Phase> phase{Phase::pending};
    std::mutex mutex;
    std::condition_variable finished;
    std::exception_ptr error;
};

TaskCore::TaskCore(std::function<void(std::stop_token)> body, std::optional<TaskPriority> priority)
    : state_(std::make_unique<State>()) {
    state_->body = std::move(body);
    state_->priority = priority ? priority : runningPriority;
}

TaskCore::~TaskCore() = default;

void TaskCore::start(const std::shared_ptr<TaskCore>& self) {
    taskPool().async([self] { self->run(); });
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
    std::lock_guard lock(state_->mutex);
    state_->error = error;
    state_->phase = Phase::finished;
    state_->finished.notify_all();
}

void TaskCore::wait() {
    run();
    std::unique_lock lock(state_->mutex);
    state_->finished.wait(lock, [&] { return state_->phase == Phase::finished; });
    if (state_->error) std::rethrow_exception(state_->error);
}

void TaskCore::cancel() { state_->stop.request_stop(); }

bool TaskCore::isCancelled() const { return state_->stop.stop_requested(); }

std::stop_token TaskCore::stopToken() const { return state_->stop.get_token(); }

std::optional<TaskPriority> TaskCore::currentPriority() { return runningPriority; }

void runWithTimeout(Clock::Duration limit, std::function<void(std::stop_token)> operation,
                    std::optional<TaskPriority> priority, Clock& clock) {
    struct Outcome {
        std::mutex mutex;
        std::condition_variable changed;
        bool finished = false;
        bool timedOut = false;
        std::exception_ptr error;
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
            std::lock_guard lock(outcome->mutex);
            if (outcome->timedOut) return;
            outcome->finished = true;
            outcome->error = error;
            outcome->changed.notify_all();
        },
        priority);
    const auto timer = clock.schedule(clock.now() + limit, [outcome] {
        std::lock_guard lock(outcome->mutex);
        if (outcome->finished) return;
        outcome->timedOut = true;
        outcome->changed.notify_all();
    });
    core->start(core);

    std::unique_lock lock(outcome->mutex);
    outcome->changed.wait(lock, [&] { return outcome->finished || outcome->timedOut; });
    const bool timedOut = outcome->timedOut;
    const auto error = outcome->error;
    lock.unlock();
    clock.cancel(timer);
    if (timedOut) {
        // The operation is asked to stop but not waited for.
        core->cancel();
        throw TimeoutError();
    }
    if (error) std::rethrow_exception(error);
}

} // namespace WexFoundation::detail

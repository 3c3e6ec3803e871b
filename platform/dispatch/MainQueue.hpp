#pragma once

// The process's main queue: one serial queue for the work that the platform
// runs on its main thread (change signals of the settings store, iCloud
// notifications, Host Swap and scripting operations ...), and the two ways
// to hand it work from elsewhere.
//
// GUARANTEES
// - Serial: items run one at a time in submission order (a DispatchQueue of
//   width 1); mainQueue().isCurrent() tells whether the caller runs on it.
// - postToMain() returns at once; waitOnMain() returns when the work has run
//   there, with its result, and passes its exception on. Both keep the order
//   of submission with each other.
// - waitOnMain() from the main queue itself could never end: debug builds
//   stop there with a message naming the call site (release builds throw
//   std::logic_error, as DispatchQueue::sync() does; both builds throw it
//   for a wait from work that a main-queue item waits for through other
//   sync() calls). A step of an operation that may itself be called on the
//   main queue says so with WhenOnMain::runInline and then runs at once.
// - In processes without a user interface the queue's own worker thread
//   drives it. A user-interface process installs, at start-up and before
//   any use, a queue that its event loop drives (mainQueueInstance().replace;
//   platform::ui::UiApplication does).
// - Tests install a queue on a ManualClock for a scope, so delayed main-queue
//   work runs when the test advances time:
//
//   platform::dispatch::ManualClock clock;
//   auto scope = mainQueueInstance().install(
//       std::make_shared<DispatchQueue>("main", QueueOptions{.clock = &clock}));
//   mainQueue().asyncAfter(std::chrono::seconds(5), [] { sync(); });
//   clock.advance(std::chrono::seconds(5));   // sync() is now queued
//   mainQueue().sync([] {});                  // and has run
//
//   postToMain(weak_from_this(), [](Store& store) { store.publish(); });
//   const auto devices = waitOnMain([&] { return model.devices(); });

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/SharedInstance.hpp"

#include <concepts>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace platform::dispatch {

// The main queue in force now (a handle; copies share the queue).
DispatchQueue mainQueue();

// The seam behind mainQueue(); the process's queue is made on first use.
WexBase::SharedInstance<DispatchQueue>& mainQueueInstance();

// Queues work on the main queue and returns at once.
void postToMain(std::function<void()> work);

// Queues work that needs `owner`: it runs with the owner when the owner still
// lives at its turn, else not at all.
template <class T, class F>
void postToMain(std::weak_ptr<T> owner, F work) {
    postToMain([owner = std::move(owner), work = std::move(work)]() mutable {
        if (const auto self = owner.lock()) work(*self);
    });
}

// What waitOnMain() does when the caller already runs on the main queue.
enum class WhenOnMain {
    // The caller must not be there: debug builds stop the process.
    isAnError,
    // The step belongs to an operation that may run there: it runs at once.
    runInline,
};

// Runs work on `main` (the main queue an object was given) and waits for it;
// returns its result and passes its exception on.
template <class F>
    requires std::invocable<F&>
std::invoke_result_t<F&> waitOnMain(const DispatchQueue& main, F&& work, WhenOnMain whenOnMain = WhenOnMain::isAnError,
                                    [[maybe_unused]] const char* file = __builtin_FILE(),
                                    [[maybe_unused]] int line = __builtin_LINE()) {
    if (main.isCurrent()) {
        if (whenOnMain == WhenOnMain::runInline) return work();
#ifndef NDEBUG
        detail::stopWaitOnOwnQueue(main, file, line);
#endif
    }
    if constexpr (std::is_void_v<std::invoke_result_t<F&>>) {
        main.sync(std::function<void()>([&work] { work(); }));
    } else {
        return main.sync([&work] { return work(); });
    }
}

// The same on the main queue in force now.
template <class F>
    requires std::invocable<F&>
std::invoke_result_t<F&> waitOnMain(F&& work, WhenOnMain whenOnMain = WhenOnMain::isAnError,
                                    const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    return waitOnMain(mainQueue(), std::forward<F>(work), whenOnMain, file, line);
}

} // namespace platform::dispatch

#pragma once

// The pool that WexFoundation::Task runs its bodies on.
//
// GUARANTEES
// - A program's runtime makes the pool over its ProcessThreads
//   (makeTaskPool) and installs it for its life (taskPoolInstance().install),
//   so that its stop ends the tasks' threads: the work queued before the stop
//   still runs; a task started after it is cancelled and not run by a
//   worker (a waiter's value() still runs it on its own thread, seeing the
//   stop requested).
// - With nothing installed (tests, small tools) tasks run on a pool of the
//   process's own, made on first use.
//
//   // In a program's runtime, which installs the pool in taskPoolInstance() for its life:
//   platform::dispatch::ProcessThreads threads;
//   auto pool = WexFoundation::makeTaskPool(threads);

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ProcessThreads.hpp"

#include "WexBase/SharedInstance.hpp"

#include <cstddef>
#include <memory>

namespace WexFoundation {

// Tasks block (on I/O, on other tasks), so the pool allows many at once.
inline constexpr std::size_t kTaskPoolWidth = 64;

WexBase::SharedInstance<platform::dispatch::DispatchQueue>& taskPoolInstance();

// A pool of kTaskPoolWidth workers owned by `threads`.
std::shared_ptr<platform::dispatch::DispatchQueue> makeTaskPool(platform::dispatch::ProcessThreads& threads);

} // namespace WexFoundation

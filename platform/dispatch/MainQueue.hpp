#pragma once

// The process's main queue: one serial queue for the work that the platform
// runs on its main thread (change signals of the settings store, iCloud
// notifications, Host Swap and scripting operations ...).
//
// GUARANTEES
// - Serial: items run one at a time in submission order (a DispatchQueue of
//   width 1); mainQueue().isCurrent() tells whether the caller runs on it.
// - In processes without a user interface the queue's own worker thread
//   drives it. A user-interface process may install, at start-up and before
//   any use, a queue that its event loop drives (mainQueueInstance().replace).
// - Tests install a queue on a ManualClock for a scope, so delayed main-queue
//   work runs when the test advances time:
//
//   platform::dispatch::ManualClock clock;
//   auto scope = mainQueueInstance().overrideForTesting(
//       std::make_shared<DispatchQueue>("main", QueueOptions{.clock = &clock}));
//   mainQueue().asyncAfter(std::chrono::seconds(5), [] { sync(); });
//   clock.advance(std::chrono::seconds(5));   // sync() is now queued
//   mainQueue().sync([] {});                  // and has run

#include "platform/dispatch/DispatchQueue.hpp"

#include "WexBase/SharedInstance.hpp"

namespace platform::dispatch {

// The main queue in force now (a handle; copies share the queue).
DispatchQueue mainQueue();

// The seam behind mainQueue(); the process's queue is made on first use.
WexBase::SharedInstance<DispatchQueue>& mainQueueInstance();

} // namespace platform::dispatch

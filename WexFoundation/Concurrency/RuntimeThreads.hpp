#pragma once

// The threads a program's runtime owns, with what it installs over them for
// its life: the process's queues (ProcessThreads), the task pool and the
// shared queue presets made from them, and the watcher of the process's
// defaults suites. A runtime makes it as its first member and stops it as the
// last step of its stop; the installations end with it.
//
//   WexFoundation::RuntimeThreads threads_;       // first member
//   ... services receive threads_.makeQueue(...) ...
//   threads_.stop();                              // last step of stop()

#include "WexBase/SharedInstance.hpp"
#include "WexFoundation/Concurrency/QueuePresets.hpp"
#include "platform/defaults/DefaultsWatching.hpp"
#include "platform/dispatch/ProcessThreads.hpp"

namespace WexFoundation {

class RuntimeThreads : public platform::dispatch::ProcessThreads {
public:
    RuntimeThreads();

private:
    const WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride taskPool_;
    const WexBase::SharedInstance<QueuePresets::Set>::ScopedOverride queuePresets_;
    // The suites' watcher, which the threads' stop ends.
    const platform::defaults::DefaultsWatching defaultsWatching_;
};

} // namespace WexFoundation

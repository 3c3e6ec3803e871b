#pragma once

// Hears when one process ends, through a pidfd (pidfd_open).
//
// GUARANTEES
// - `exited` runs once, on the given queue, when the process ends; at once
//   (still on the queue) when it was gone before the watch was armed.
// - After the watch is destroyed `exited` does not start.
// - A watch that cannot be armed (no pidfd support, no such permission)
//   is not made: start() returns null and says why in `failure`.
//
//   auto watch = ProcessExitWatch::start(pid, queue, [] { refresh(); });

#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <string>
#include <sys/types.h>

namespace platform::workspace {

class ProcessExitWatch {
public:
    static std::unique_ptr<ProcessExitWatch> start(pid_t process, platform::dispatch::DispatchQueue queue,
                                                   std::function<void()> exited, std::string* failure = nullptr);
    ~ProcessExitWatch();
    ProcessExitWatch(const ProcessExitWatch&) = delete;
    ProcessExitWatch& operator=(const ProcessExitWatch&) = delete;

    pid_t process() const;

    struct State;

private:
    explicit ProcessExitWatch(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

} // namespace platform::workspace

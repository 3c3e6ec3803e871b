#pragma once

// The running applications that the process suppressor looks in for the
// system's display process, by bundle identifier.
//
// This is deliberately not platform::workspace's list of running
// applications: there an MPRIS name or a desktop entry that anyone can write
// would match, and a stop signal could reach the user's shell. Linux has no
// such system process, so the table the service uses is empty by
// construction (EmptyRunningApplicationTable) and no signal is ever sent.
// Tests give a table of their own.

#include "WexBase/Cancellable.hpp"

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace SystemAssist {

struct RunningApplication {
    pid_t processIdentifier = 0;
    std::string bundleIdentifier;

    friend bool operator==(const RunningApplication&, const RunningApplication&) = default;
};

class RunningApplicationTable {
public:
    using Handler = std::function<void(const std::vector<RunningApplication>&)>;

    virtual ~RunningApplicationTable() = default;
    // The applications running now, in the table's order.
    virtual std::vector<RunningApplication> runningApplications() const = 0;
    // Calls handler at once with the applications running now, then after
    // every change, one call at a time, until the token ends; once the token
    // has ended, handler is not running and never runs again.
    virtual WexBase::Cancellable observeRunningApplications(Handler handler) = 0;
};

// The table of this system: nothing ever runs in it.
class EmptyRunningApplicationTable final : public RunningApplicationTable {
public:
    std::vector<RunningApplication> runningApplications() const override { return {}; }
    WexBase::Cancellable observeRunningApplications(Handler handler) override {
        handler({});
        return {};
    }
};

} // namespace SystemAssist

#pragma once

// The system's audio routing arbitration, which a process enters before it
// takes a headset over, so that devices sharing the headset agree on who
// plays. Linux has no such arbitration between devices: the system arbiter
// succeeds at once and leaving does nothing (makeSystem()). Whoever builds a
// take-over passes the arbiter in; tests pass their own.

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::audio {

class RoutingArbiter {
public:
    enum class Category { playback = 0 };
    // Whether the default device changed, and an error text when arbitration failed.
    using Completion = std::function<void(bool defaultDeviceChanged, std::optional<std::string> error)>;

    virtual ~RoutingArbiter() = default;
    // Calls completion once, on a thread of the arbiter's choice.
    virtual void beginArbitration(Category category, Completion completion) = 0;
    virtual void leaveArbitration() = 0;

    // A new system arbiter.
    static std::shared_ptr<RoutingArbiter> makeSystem();
};

} // namespace platform::audio

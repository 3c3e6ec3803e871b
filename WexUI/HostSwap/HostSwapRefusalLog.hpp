#pragma once

// The log of connections Host Swap refused, one line each with the other
// end's address and the reason, so that junk on the port leaves a trace,
// and bounded so that a flood of it cannot fill the log: at most 3 lines per
// address and 30 in all per minute. Lines held back are counted and named
// in the next line written for that address.
//
// GUARANTEES
// - Not thread-safe: one queue uses it. The minute is measured on the clock given.
// - At most 1,024 addresses are remembered; beyond that the held-back lines
//   of a forgotten address go uncounted.
//
//   HostSwapRefusalLog refusals(logger, clock);
//   refusals.refused("192.0.2.7", "its frame length is out of range");

#include "platform/dispatch/Clock.hpp"

#include <cstddef>
#include <map>
#include <string>

namespace WexFoundation {
class DiskLog;
}

namespace WexUI {

class HostSwapRefusalLog {
public:
    static constexpr std::size_t kLinesPerAddress = 3;
    static constexpr std::size_t kLinesInAll = 30;
    static constexpr auto kWindow = std::chrono::seconds(60);
    static constexpr std::size_t kRememberedAddresses = 1024;

    // The log must outlive this one.
    HostSwapRefusalLog(const WexFoundation::DiskLog& log, platform::dispatch::Clock clock);

    void refused(const std::string& address, const std::string& reason);

private:
    struct Window {
        platform::dispatch::Clock::TimePoint start{};
        std::size_t written = 0;
        std::size_t heldBack = 0;
    };
    static void roll(Window& window, platform::dispatch::Clock::TimePoint now);
    void forgetQuietAddresses(platform::dispatch::Clock::TimePoint now);

    const WexFoundation::DiskLog& log_;
    platform::dispatch::Clock clock_;
    Window all_;
    std::map<std::string, Window> byAddress_;
};

} // namespace WexUI

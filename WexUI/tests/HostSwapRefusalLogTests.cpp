// The log of refused connections: a line each, at most 3 per address and
// 30 in all per minute; what it held back is counted in the address's next line.

#include "WexUI/HostSwap/HostSwapRefusalLog.hpp"

#include "WexFoundation/Logging/tests/LogRecorder.hpp"

#include <gtest/gtest.h>

using WexUI::HostSwapRefusalLog;

namespace {

std::size_t countContaining(const std::vector<std::string>& lines, const std::string& part) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& line) { return line.find(part) != std::string::npos; }));
}

} // namespace

TEST(HostSwapRefusalLog, BoundsEachAddressAndAllTogetherPerMinuteAndCountsWhatItHeldBack) {
    LogRecorder recorder("RefusalLogTest");
    const WexFoundation::DiskLog log("org.wexlo.Tests", "RefusalLogTest");
    platform::dispatch::ManualClock clock;
    HostSwapRefusalLog refusals(log, platform::dispatch::Clock(clock));

    for (int i = 0; i < 10; ++i) refusals.refused("192.0.2.1", "junk");
    auto lines = recorder.lines();
    EXPECT_EQ(countContaining(lines, "Refused a connection from 192.0.2.1: junk"), HostSwapRefusalLog::kLinesPerAddress);

    // Many addresses: 30 lines in all within the minute.
    for (int address = 0; address < 50; ++address) refusals.refused("198.51.100." + std::to_string(address), "junk");
    lines = recorder.lines();
    EXPECT_EQ(countContaining(lines, "Refused a connection from 198.51.100."), HostSwapRefusalLog::kLinesInAll - HostSwapRefusalLog::kLinesPerAddress);

    clock.advance(HostSwapRefusalLog::kWindow - std::chrono::seconds(1));
    refusals.refused("192.0.2.1", "still within the minute");
    EXPECT_EQ(countContaining(recorder.lines(), "still within the minute"), 0u);

    clock.advance(std::chrono::seconds(1));
    refusals.refused("192.0.2.1", "a minute later");
    EXPECT_EQ(countContaining(recorder.lines(), "Refused a connection from 192.0.2.1: a minute later (8 more from this address not logged before)"), 1u);
    refusals.refused("198.51.100.49", "again");
    EXPECT_EQ(countContaining(recorder.lines(), "Refused a connection from 198.51.100.49: again (1 more from this address not logged before)"), 1u);
}

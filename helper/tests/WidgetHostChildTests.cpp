// The widget host as the helper's child, run with a small program that
// records each start: asking for it starts it, it is started again only once
// it has ended, and never after the stop.

#include "helper/Widgets/WidgetHostChild.hpp"

#include "testing/DBusMock.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace WexloHelper {
namespace {

using namespace std::chrono_literals;

TEST(WidgetHostChild, StartsWhenAskedAgainOnlyWhenItHasEndedAndNeverAfterItsStop) {
    WexTesting::TemporaryFolder folder;
    const auto starts = folder.path() / "starts";
    const auto program = folder.path() / "wexlo-widgets";
    {
        std::ofstream script(program);
        // The first run ends at once; a later one stays until it is told to end.
        script << "#!/bin/sh\necho started >> '" << starts.string() << "'\n[ \"$(wc -l < '" << starts.string()
               << "')\" -ge 2 ] && exec sleep 60\nexit 3\n";
    }
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const auto startCount = [&] {
        std::ifstream lines(starts);
        int count = 0;
        for (std::string line; std::getline(lines, line);) ++count;
        return count;
    };

    WidgetHostChild host({.executable = program, .grace = 5s});
    EXPECT_EQ(startCount(), 0);
    // Asked for before any start: it starts.
    (void)host.ensureRunning();
    ASSERT_TRUE(WexTesting::waitUntil([&] { return startCount() == 1; }));
    // While the first run is still ending it is left alone; once it has ended it starts again.
    ASSERT_TRUE(WexTesting::waitUntil([&] { return host.ensureRunning() && startCount() == 2; })) << startCount();
    // The second run stays: nothing more starts, neither asked for nor by the start.
    EXPECT_TRUE(host.ensureRunning());
    host.start();
    EXPECT_EQ(startCount(), 2);

    EXPECT_TRUE(host.stop());
    EXPECT_FALSE(host.ensureRunning());
    host.start();
    EXPECT_EQ(startCount(), 2);
}

} // namespace
} // namespace WexloHelper

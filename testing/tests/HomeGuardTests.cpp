// The test main's guard, seen from outside: this executable runs again with
// one of the child tests below, and the run's exit status and messages show
// what the guard made of it.

#include "platform/paths/Paths.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace {

using namespace std::chrono_literals;

bool isChild() { return std::getenv("WEXLO_HOME_GUARD_CHILD") != nullptr; }

} // namespace

// Run only as a child: each writes a file in the data folder of the home the
// guard gave it, or of the one used without WEXLO_HOME.
TEST(DISABLED_HomeGuardChild, WritesIntoItsOwnHome) {
    if (!isChild()) GTEST_SKIP();
    std::ofstream(platform::paths::dataDirectory() / "own") << "x";
}

TEST(DISABLED_HomeGuardChild, WritesIntoTheRealHome) {
    if (!isChild()) GTEST_SKIP();
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_HOME", std::nullopt);
    std::error_code ignored;
    std::filesystem::create_directories(platform::paths::dataDirectory(), ignored);
    std::ofstream(platform::paths::dataDirectory() / "stray") << "x";
}

TEST(HomeGuard, GivesEachRunItsOwnHomeAndFailsARunThatWritesIntoTheRealOne) {
    ASSERT_NE(std::getenv("WEXLO_HOME"), nullptr);
    WexTesting::TemporaryFolder xdg;
    WexTesting::ScopedEnvironment environment;
    environment.set("WEXLO_HOME", std::nullopt);
    environment.set("XDG_DATA_HOME", (xdg.path() / "data").string());
    environment.set("WEXLO_HOME_GUARD_CHILD", "1");
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const auto run = [&](const std::string& test) {
        const auto child = WexTesting::spawnWithOutput(
            {"/bin/sh", "-c", "exec \"$0\" --gtest_also_run_disabled_tests --gtest_filter=DISABLED_HomeGuardChild." + test + " 2>&1",
             self});
        const auto output = WexTesting::readOutput(child.output, 60s);
        ::close(child.output);
        const auto status = WexTesting::waitForExit(child.pid, 60s);
        return std::pair{status && WIFEXITED(*status) ? WEXITSTATUS(*status) : -1, output.value_or("")};
    };

    const auto [ownStatus, ownOutput] = run("WritesIntoItsOwnHome");
    EXPECT_EQ(ownStatus, 0) << ownOutput;
    EXPECT_FALSE(std::filesystem::exists(xdg.path() / "data")) << "the child's own home is not the real one";

    const auto [strayStatus, strayOutput] = run("WritesIntoTheRealHome");
    EXPECT_EQ(strayStatus, 1) << strayOutput;
    EXPECT_NE(strayOutput.find("wrote outside their WEXLO_HOME, into " + (xdg.path() / "data/wexlo/stray").string() +
                               ": created"),
              std::string::npos)
        << strayOutput;
}

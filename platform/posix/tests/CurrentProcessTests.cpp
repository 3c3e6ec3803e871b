// The program a process was started from, read by a running copy of the
// test child: kept, removed while it runs (a package removed under a running
// program) or replaced (an upgrade). It is always the path the copy was
// started from, which then is missing or holds the new program.

#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/CurrentProcess.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>

using namespace std::chrono_literals;
using namespace platform::posix;

namespace {

TEST(CurrentProgramPath, NamesThePathTheProgramWasStartedFromWhateverBecameOfIt) {
    enum class Then { kept, removed, replaced };
    for (const auto then : {Then::kept, Then::removed, Then::replaced}) {
        SCOPED_TRACE(static_cast<int>(then));
        WexTesting::TemporaryFolder folder;
        const auto program = folder.path() / "a program (copy)";
        std::filesystem::copy_file(WEXLO_POSIX_TEST_CHILD, program);
        std::filesystem::permissions(program, std::filesystem::perms::owner_all);
        SpawnOptions options;
        options.arguments = {program.string(), "program-path"};
        options.input = ChildStream::pipe;
        auto child = ChildProcess::spawn(options);
        ASSERT_EQ(child.readLine(60s), "ready");
        if (then == Then::removed) std::filesystem::remove(program);
        if (then == Then::replaced) {
            std::filesystem::copy_file(WEXLO_POSIX_TEST_CHILD, folder.path() / "upgrade");
            std::filesystem::rename(folder.path() / "upgrade", program);
        }
        child.input().reset();
        EXPECT_EQ(child.readLine(60s), program.string());
        EXPECT_EQ(std::filesystem::exists(program), then != Then::removed);
        const auto status = child.wait();
        EXPECT_TRUE(status.exited() && status.value == 0);
    }
}

} // namespace

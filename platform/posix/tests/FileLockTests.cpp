#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/FileLock.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

using namespace platform::posix;

namespace {

const char* nameOf(LockMode mode) { return mode == LockMode::shared ? "shared" : "exclusive"; }

} // namespace

// Locks through two descriptors of one file: shared ones go together, an
// exclusive one goes with none; the end of a guard frees the file.
TEST(FileLock, ExcludesAcrossDescriptors) {
    WexTesting::TemporaryFolder folder;
    const auto path = folder.path() / "file.lock";
    struct Case {
        LockMode held;
        LockMode wanted;
        bool granted;
    };
    const Case cases[] = {
        {LockMode::shared, LockMode::shared, true},
        {LockMode::shared, LockMode::exclusive, false},
        {LockMode::exclusive, LockMode::shared, false},
        {LockMode::exclusive, LockMode::exclusive, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(nameOf(c.held)) + " then " + nameOf(c.wanted));
        const auto first = FileDescriptor::open(path, O_RDWR | O_CREAT);
        const auto second = FileDescriptor::open(path, O_RDWR);
        {
            const FileLock held(first, c.held);
            EXPECT_EQ(FileLock::tryAcquire(second, c.wanted).has_value(), c.granted);
        }
        EXPECT_TRUE(FileLock::tryAcquire(second, c.wanted).has_value());
    }
}

// Another process's exclusive lock (taken with plain flock) keeps this one
// out until that process lets go; the waiting acquire then gets it.
TEST(FileLock, ExcludesAcrossProcesses) {
    WexTesting::TemporaryFolder folder;
    const auto path = folder.path() / "file.lock";
    SpawnOptions options;
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "lock", path.string()};
    options.input = ChildStream::pipe;
    auto holder = ChildProcess::spawn(options);
    ASSERT_EQ(holder.readLine(std::chrono::seconds(30)), "locked");

    const auto file = FileDescriptor::open(path, O_RDWR);
    EXPECT_FALSE(FileLock::tryAcquire(file, LockMode::shared).has_value());

    holder.input().reset(); // the holder exits at the end of its input
    const FileLock lock = FileLock::acquire(path, LockMode::exclusive);
    EXPECT_EQ(holder.wait(), (ProcessStatus{ProcessStatus::Kind::exited, 0}));
}

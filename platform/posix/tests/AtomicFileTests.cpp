#include "platform/posix/AtomicFile.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/PosixError.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <utime.h>

namespace fs = std::filesystem;
using namespace platform::posix;

namespace {

std::string contentsOf(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void plant(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The pid of a process that has ended and been reaped.
pid_t deadPid() {
    SpawnOptions options;
    options.arguments = {"/bin/true"};
    auto child = ChildProcess::spawn(options);
    const pid_t pid = child.pid();
    child.wait();
    return pid;
}

class AtomicFileTest : public ::testing::Test {
protected:
    WexTesting::TemporaryFolder folder;
    fs::path target = folder.path() / "suite.plist";
};

} // namespace

TEST_F(AtomicFileTest, ReplacesTheWholeFileWithTheRequestedModeAndLeavesNoTemporary) {
    plant(target, "old contents that are longer than the new ones");
    const std::string text = "new";
    AtomicFile::replace(target, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), 0640);

    EXPECT_EQ(contentsOf(target), "new");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"suite.plist"});
}

TEST_F(AtomicFileTest, CommitHandsBackTheFileNowInPlace) {
    auto file = AtomicFile::create(target);
    EXPECT_TRUE(AtomicFile::isTemporaryOf(file.temporaryPath().filename().string(), "suite.plist"));
    file.write("streamed ");
    file.write("in pieces");
    const FileDescriptor written = file.commit();

    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(written.status().st_ino, info.st_ino);
    EXPECT_EQ(contentsOf(target), "streamed in pieces");
    EXPECT_EQ((::fcntl(written.get(), F_GETFD) & FD_CLOEXEC), FD_CLOEXEC);
}

// Each way a replacement can fail keeps the old file and removes the
// temporary one.
TEST_F(AtomicFileTest, FailureKeepsTheOldContentsAndLeavesNoTemporary) {
    plant(target, "old");
    {
        // Given up before commit (an exception in the writer's own code).
        auto file = AtomicFile::create(target);
        file.write("half of the new");
    }
    EXPECT_EQ(contentsOf(target), "old");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"suite.plist"});

    {
        // A write that fails: the file size limit stops it (EFBIG).
        rlimit previous {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
        const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = previous;
        small.rlim_cur = 1024;
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        const std::string large(4096, 'x');
        bool failed = false;
        try {
            auto file = AtomicFile::create(target);
            file.write(large);
            file.commit();
        } catch (const PosixError& error) {
            failed = error.code() == EFBIG;
        }
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
        EXPECT_TRUE(failed);
    }
    EXPECT_EQ(contentsOf(target), "old");
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>{"suite.plist"});

    // A rename that fails: the target is a folder.
    const fs::path occupied = folder.path() / "occupied";
    fs::create_directory(occupied);
    plant(occupied / "inside", "kept");
    auto file = AtomicFile::create(occupied);
    file.write("new");
    EXPECT_THROW(file.commit(), PosixError);
    EXPECT_EQ(contentsOf(occupied / "inside"), "kept");
    EXPECT_EQ(namesIn(folder.path()), (std::vector<std::string>{"occupied", "suite.plist"}));
}

// A writer killed before its rename leaves its temporary; the next writer
// of the same file removes it, but never the temporary of a live writer
// that is still at work, nor another file's.
TEST_F(AtomicFileTest, NextWriterRemovesStaleTemporariesOnly) {
    const std::string dead = std::to_string(deadPid());
    const std::string live = std::to_string(::getpid());
    const std::vector<std::string> stale = {
        ".suite.plist." + dead + ".a1B2c3.tmp", // its writer is gone
        ".suite.plist." + live + ".old000.tmp", // untouched for longer than a writer can take
    };
    const std::vector<std::string> kept = {
        ".suite.plist." + live + ".Zz9Yy8.tmp", // a live writer at work
        ".suite.plist.x." + dead + ".a1B2c3.tmp", // another file's ("suite.plist.x")
        ".suite.plist." + dead + ".tmp",          // not a temporary's name
        "suite.plist.lock",
    };
    for (const auto& name : stale) plant(folder.path() / name, "partial");
    for (const auto& name : kept) plant(folder.path() / name, "partial");
    const auto twoDaysAgo = std::time(nullptr) - 2 * 24 * 3600;
    const utimbuf times{twoDaysAgo, twoDaysAgo};
    ASSERT_EQ(::utime((folder.path() / stale[1]).c_str(), &times), 0);

    AtomicFile::replace(target, std::span<const std::uint8_t>());

    std::vector<std::string> expected = kept;
    expected.push_back("suite.plist");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(folder.path()), expected);
}

// The single file-system calls (status, executable, new folder, mode), the
// descriptor's mode, truncation and seek, small text files, who this process
// is, and children that live on their own.

#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/CurrentProcess.hpp"
#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/FileSystem.hpp"
#include "platform/posix/MappedFile.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/posix/ProcessConfinement.hpp"
#include "platform/posix/TextFile.hpp"

#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace platform::posix;
using namespace std::chrono_literals;

namespace {

void putText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string fileText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The code() of the PosixError that fn throws; 0 when it throws none.
template <typename Fn> int errorCode(Fn&& fn) {
    try {
        fn();
    } catch (const PosixError& error) {
        return error.code();
    }
    return 0;
}

// A "Uid:" or "Gid:"-style line of /proc/self/status: its values.
std::vector<long> statusValues(const std::string& key) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with(key + ":")) continue;
        std::istringstream values(line.substr(key.size() + 1));
        std::vector<long> result;
        for (long value; values >> value;) result.push_back(value);
        return result;
    }
    return {};
}

} // namespace

TEST(FileSystem, StatusFollowsLinksOnlyWhenAskedAndReportsMissingItems) {
    WexTesting::TemporaryFolder folder;
    const auto file = folder.path() / "file";
    const auto link = folder.path() / "link";
    putText(file, "12345");
    fs::create_symlink(file, link);

    EXPECT_TRUE(S_ISREG(fileStatus(link, FollowLinks::yes).st_mode));
    EXPECT_EQ(fileStatus(link, FollowLinks::yes).st_size, 5);
    EXPECT_TRUE(S_ISLNK(fileStatus(link, FollowLinks::no).st_mode));
    ASSERT_TRUE(tryFileStatus(link, FollowLinks::no));
    EXPECT_TRUE(S_ISLNK(tryFileStatus(link, FollowLinks::no)->st_mode));

    // A dangling link exists as a link, not as what it names.
    fs::remove(file);
    EXPECT_TRUE(tryFileStatus(link, FollowLinks::no));
    EXPECT_FALSE(tryFileStatus(link, FollowLinks::yes));
    EXPECT_EQ(errorCode([&] { fileStatus(link, FollowLinks::yes); }), ENOENT);
    EXPECT_EQ(errorCode([&] { fileStatus(folder.path() / "none" / "deeper", FollowLinks::no); }), ENOENT);
    putText(file, "");
    EXPECT_EQ(errorCode([&] { fileStatus(file / "inside", FollowLinks::no); }), ENOTDIR);
}

TEST(FileSystem, CreationTimeIsNoLaterThanTheLastChange) {
    WexTesting::TemporaryFolder folder;
    const auto file = folder.path() / "file";
    putText(file, "x");
    putText(file, "changed");
    const auto made = creationTime(file);
    ASSERT_TRUE(made);
    const auto changed = fileStatus(file, FollowLinks::no).st_mtim;
    EXPECT_TRUE(made->tv_sec < changed.tv_sec || (made->tv_sec == changed.tv_sec && made->tv_nsec <= changed.tv_nsec));
    EXPECT_GT(made->tv_sec, 0);

    // A link is examined itself, also when what it names is gone.
    fs::create_symlink(folder.path() / "gone", folder.path() / "link");
    EXPECT_TRUE(creationTime(folder.path() / "link"));
    EXPECT_FALSE(creationTime(folder.path() / "missing"));
}

TEST(FileSystem, TellsExecutableFilesFromOthers) {
    WexTesting::TemporaryFolder folder;
    const auto program = folder.path() / "program";
    const auto text = folder.path() / "text";
    putText(program, "#!/bin/sh\n");
    putText(text, "");
    fs::permissions(program, fs::perms::owner_all);
    fs::permissions(text, fs::perms::owner_read | fs::perms::owner_write);

    EXPECT_TRUE(isExecutable(program));
    EXPECT_TRUE(isExecutable(WEXLO_POSIX_TEST_CHILD));
    EXPECT_FALSE(isExecutable(text));
    EXPECT_FALSE(isExecutable(folder.path() / "missing"));
}

TEST(FileSystem, MakesAFolderWithItsModeOnceAndReportsOtherFailures) {
    WexTesting::TemporaryFolder folder;
    const auto made = folder.path() / "private";

    EXPECT_TRUE(makeFolder(made, 0700));
    const auto info = fileStatus(made, FollowLinks::no);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(info.st_uid, effectiveUserID());

    // Something already there, a folder or not, is no failure but no folder made.
    EXPECT_FALSE(makeFolder(made, 0700));
    putText(folder.path() / "file", "x");
    EXPECT_FALSE(makeFolder(folder.path() / "file", 0700));
    EXPECT_EQ(fileText(folder.path() / "file"), "x");

    EXPECT_EQ(errorCode([&] { makeFolder(folder.path() / "missing" / "child", 0700); }), ENOENT);
    EXPECT_EQ(errorCode([&] { makeFolder(folder.path() / "file" / "child", 0700); }), ENOTDIR);
}

TEST(FileSystem, SetsModesOnPathsAndDescriptors) {
    WexTesting::TemporaryFolder folder;
    const auto file = folder.path() / "file";
    putText(file, "");

    setMode(file, 0640);
    EXPECT_EQ(fileStatus(file, FollowLinks::no).st_mode & 07777, 0640u);
    const auto descriptor = FileDescriptor::open(file, O_RDONLY);
    descriptor.setMode(0600);
    EXPECT_EQ(fileStatus(file, FollowLinks::no).st_mode & 07777, 0600u);

    EXPECT_EQ(errorCode([&] { setMode(folder.path() / "missing", 0600); }), ENOENT);
    EXPECT_EQ(errorCode([] { FileDescriptor().setMode(0600); }), EBADF);
}

TEST(FileDescriptor, TruncatesAndAppendsAtTheEnd) {
    WexTesting::TemporaryFolder folder;
    const auto file = folder.path() / "file";
    putText(file, "0123456789");

    const auto descriptor = FileDescriptor::open(file, O_WRONLY);
    descriptor.truncate(4);
    EXPECT_EQ(descriptor.seekToEnd(), 4);
    descriptor.writeAll(std::string_view("end"));
    EXPECT_EQ(fileText(file), "0123end");

    // A descriptor open for reading only cannot cut the file.
    const auto reader = FileDescriptor::open(file, O_RDONLY);
    EXPECT_NE(errorCode([&] { reader.truncate(0); }), 0);
    EXPECT_EQ(fileText(file), "0123end");
    EXPECT_EQ(errorCode([] { FileDescriptor().seekToEnd(); }), EBADF);
}

TEST(MappedFile, MapsAWholeFileAndReportsAFailedMapping) {
    WexTesting::TemporaryFolder folder;
    const auto file = folder.path() / "file";
    std::string contents(100000, '\0');
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<char>('a' + i % 26);
    putText(file, contents);

    {
        const auto descriptor = FileDescriptor::open(file, O_RDONLY);
        const MappedFile mapped(descriptor, contents.size());
        ASSERT_TRUE(mapped.isMapped());
        const auto bytes = mapped.bytes();
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), contents);
    }
    putText(folder.path() / "empty", "");
    const MappedFile empty(FileDescriptor::open(folder.path() / "empty", O_RDONLY), 0);
    EXPECT_TRUE(empty.isMapped());
    EXPECT_TRUE(empty.bytes().empty());

    // A descriptor open for writing only cannot be mapped for reading.
    const MappedFile refused(FileDescriptor::open(file, O_WRONLY), contents.size());
    EXPECT_FALSE(refused.isMapped());
    EXPECT_TRUE(refused.bytes().empty());
}

TEST(FileDescriptor, WritesPartsInOneCall) {
    WexTesting::TemporaryFolder folder;
    const auto file = folder.path() / "file";
    const auto descriptor = FileDescriptor::open(file, O_WRONLY | O_CREAT | O_APPEND);
    const std::string_view parts[] = {"\n", "", "line one\n"};
    EXPECT_EQ(descriptor.writeSome(parts), 10u);
    EXPECT_EQ(fileText(file), "\nline one\n");

    // A descriptor that cannot write fails outright.
    EXPECT_EQ(errorCode([&] { FileDescriptor().writeSome(parts); }), EBADF);
    const auto reader = FileDescriptor::open(file, O_RDONLY);
    EXPECT_EQ(errorCode([&] { reader.writeSome(parts); }), EBADF);
}

TEST(CurrentProcess, NamesThisProcessAndItsUsers) {
    EXPECT_EQ(currentProcessID(), static_cast<pid_t>(statusValues("Pid").at(0)));
    const auto users = statusValues("Uid"); // real, effective, saved, file system
    ASSERT_GE(users.size(), 2u);
    EXPECT_EQ(currentUserID(), static_cast<uid_t>(users[0]));
    EXPECT_EQ(effectiveUserID(), static_cast<uid_t>(users[1]));
}

TEST(CurrentProcess, FileCreationMaskLeavesBitsOutOfNewFiles) {
    WexTesting::TemporaryFolder folder;
    const mode_t before = setFileCreationMask(077);
    const auto file = FileDescriptor::open(folder.path() / "private", O_WRONLY | O_CREAT, 0666);
    const bool folderMade = makeFolder(folder.path() / "folder", 0777);
    EXPECT_EQ(setFileCreationMask(before), 077u);
    EXPECT_EQ(file.status().st_mode & 07777, 0600u);
    EXPECT_TRUE(folderMade);
    EXPECT_EQ(fileStatus(folder.path() / "folder", FollowLinks::no).st_mode & 07777, 0700u);
}

TEST(CurrentProcess, SetsAndRemovesEnvironmentVariablesSeenByChildren) {
    const std::string name = "WEXLO_POSIX_TEST_VARIABLE";
    SpawnOptions options;
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "env", name};

    setEnvironmentVariable(name, "first");
    setEnvironmentVariable(name, "second=value");
    EXPECT_STREQ(std::getenv(name.c_str()), "second=value");
    EXPECT_EQ(ChildProcess::run(options).output, "second=value");
    removeEnvironmentVariable(name);
    EXPECT_EQ(std::getenv(name.c_str()), nullptr);
    EXPECT_EQ(ChildProcess::run(options).output, "");
    removeEnvironmentVariable(name); // removing what is not there is no failure

    EXPECT_EQ(errorCode([] { setEnvironmentVariable("A=B", "x"); }), EINVAL);
    EXPECT_EQ(errorCode([] { setEnvironmentVariable("", "x"); }), EINVAL);
    EXPECT_EQ(errorCode([] { removeEnvironmentVariable("A=B"); }), EINVAL);
}

TEST(CurrentProcess, ReplacesItsProgramOrSaysWhyNot) {
    SpawnOptions options;
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "replace", WEXLO_POSIX_TEST_CHILD, "renamed", "args", "a b", ""};
    auto result = ChildProcess::run(options);
    EXPECT_TRUE(result.status.exited() && result.status.value == 0);
    EXPECT_EQ(result.output, std::string("a b\0\0", 5));

    options.arguments = {WEXLO_POSIX_TEST_CHILD, "replace", "/nonexistent/program", "x"};
    result = ChildProcess::run(options);
    EXPECT_EQ(result.status.value, 4);
    EXPECT_EQ(result.output, std::to_string(ENOENT));
}

TEST(CurrentProcess, LimitsItsCPUTimeOrSaysWhyNot) {
    SpawnOptions options;
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "cpu-limit", "100", "200"};
    auto result = ChildProcess::run(options);
    EXPECT_EQ(result.status.value, 0);
    EXPECT_EQ(result.output, "100 200");

    options.arguments = {WEXLO_POSIX_TEST_CHILD, "cpu-limit", "200", "100"}; // soft above hard
    result = ChildProcess::run(options);
    EXPECT_EQ(result.status.value, 4);
    EXPECT_EQ(result.output, std::to_string(EINVAL));
}

// In a child, since each step lasts for the rest of the process.
TEST(ProcessConfinement, ConfinedChildReadsOnlyBelowItsFolderAndCannotBeDumped) {
    WexTesting::TemporaryFolder folder;
    fs::create_directories(folder.path() / "allowed");
    putText(folder.path() / "allowed" / "inside", "x");
    putText(folder.path() / "outside", "x");
    SpawnOptions options;
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "confine", (folder.path() / "allowed").string(),
                         (folder.path() / "allowed" / "inside").string(), (folder.path() / "outside").string()};
    auto result = ChildProcess::run(options);
    ASSERT_EQ(result.status.value, 0) << result.output;
    if (result.output == "unavailable") GTEST_SKIP() << "this kernel has no Landlock";
    EXPECT_EQ(result.output, "1 0 ok " + std::to_string(EACCES));

    // A path that cannot be opened for another reason than its absence fails
    // the confinement, and the text names it.
    fs::create_symlink(folder.path() / "loop-b", folder.path() / "loop-a");
    fs::create_symlink(folder.path() / "loop-a", folder.path() / "loop-b");
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "confine", (folder.path() / "loop-a").string(), "/", "/"};
    result = ChildProcess::run(options);
    EXPECT_EQ(result.status.value, 4);
    EXPECT_EQ(result.output, "open " + (folder.path() / "loop-a").string() + ": " + std::strerror(ELOOP));

    // A folder that is not there is left out: nothing may be read.
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "confine", (folder.path() / "missing").string(),
                         (folder.path() / "outside").string(), (folder.path() / "allowed" / "inside").string()};
    result = ChildProcess::run(options);
    EXPECT_EQ(result.status.value, 0);
    EXPECT_EQ(result.output, "1 0 " + std::to_string(EACCES) + " " + std::to_string(EACCES));
}

TEST(CurrentProcess, KnowsItsParent) {
    EXPECT_EQ(parentProcessID(), static_cast<pid_t>(statusValues("PPid").at(0)));
}

TEST(ChildProcess, DetachedChildIsReapedWhenItEnds) {
    SpawnOptions options;
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "sleep"};
    const pid_t child = ChildProcess::spawnDetached(options);
    ASSERT_GT(child, 0);
    const auto entry = fs::path("/proc") / std::to_string(child);
    EXPECT_TRUE(fs::exists(entry));

    ASSERT_TRUE(sendSignal(child, SIGKILL));
    // A child nobody reaps stays in /proc as a zombie; reaped, its entry goes.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (fs::exists(entry) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(fs::exists(entry)) << "the detached child was not reaped";

    options.arguments = {"/nonexistent/program"};
    EXPECT_EQ(errorCode([&] { ChildProcess::spawnDetached(options); }), ENOENT);
}

TEST(ChildProcess, SendSignalTellsWhetherTheSignalWasSent) {
    SpawnOptions options;
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "sleep"};
    auto child = ChildProcess::spawn(options);
    EXPECT_TRUE(sendSignal(child.pid(), 0));
    EXPECT_TRUE(sendSignal(child.pid(), SIGTERM));
    EXPECT_TRUE(child.wait().signalled());

    EXPECT_FALSE(sendSignal(0, SIGTERM));  // never this process's group
    EXPECT_FALSE(sendSignal(-1, SIGTERM)); // never every process
    EXPECT_FALSE(sendSignal(INT_MAX, 0));  // above any process id
}

// A listing of processes reads the /proc files of processes that may end at
// any moment: one reaped after its file was opened fails the read (ESRCH),
// which reads as none instead of throwing.
TEST(TextFile, AProcFileOfAProcessReapedSinceItsOpeningReadsAsNone) {
    SpawnOptions options;
    options.arguments = {WEXLO_POSIX_TEST_CHILD, "sleep"};
    auto child = ChildProcess::spawn(options);
    const auto stat = fs::path("/proc") / std::to_string(child.pid()) / "stat";
    const auto live = readTextFile(stat);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->substr(0, live->find(' ')), std::to_string(child.pid()));

    // Reopened through /proc/self/fd, the file stays the ended process's.
    const auto opened = FileDescriptor::open(stat, O_RDONLY);
    child.signal(SIGKILL);
    EXPECT_TRUE(child.wait().signalled());
    EXPECT_EQ(readTextFile(fs::path("/proc/self/fd") / std::to_string(opened.get())), std::nullopt);

    EXPECT_EQ(readTextFile(stat), std::nullopt);
    EXPECT_EQ(readTextFile("/nonexistent/file"), std::nullopt);
}

TEST(TextFile, ReadsAWholeFileAndTheFirstLineOfOne) {
    WexTesting::TemporaryFolder folder;
    putText(folder.path() / "lines", "first\nsecond\n");
    EXPECT_EQ(readTextFile(folder.path() / "lines"), "first\nsecond\n");
    EXPECT_EQ(readFirstLine(folder.path() / "lines"), "first");
    putText(folder.path() / "empty", "");
    EXPECT_EQ(readTextFile(folder.path() / "empty"), "");
    EXPECT_EQ(readFirstLine(folder.path() / "empty"), std::nullopt);
}

#pragma once

// Starting helper programs from tests: a child with its standard output in a
// pipe, and bounded reads of that pipe.
//
//   auto child = spawnWithOutput({"/usr/bin/dbus-daemon", "--print-address=1", ...});
//   auto address = readOutput(child.output, 10s, /*firstLineOnly=*/true);
//   auto status = waitForExit(child.pid, 10s);

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace WexTesting {

struct SpawnedChild {
    pid_t pid = -1;
    // The reading end of the child's standard output; the caller closes it.
    int output = -1;
};

// Runs arguments[0] (a path) with the arguments. The child ends with the
// calling process, even when that is killed. With ownProcessGroup the child
// leads a new process group (its id is the child's), which everything it
// starts joins. pid is -1 when the child could not be started.
SpawnedChild spawnWithOutput(const std::vector<std::string>& arguments, bool ownProcessGroup = false);

// What fd gives until it closes (or, with firstLineOnly, its first line
// without the line end); nullopt when the bound passes first.
std::optional<std::string> readOutput(int fd, std::chrono::milliseconds bound, bool firstLineOnly = false);

// The child's wait status once it has ended; nullopt when the bound passes
// first, after the child has been killed (SIGKILL) and reaped.
std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds bound);

// What a program printed until its standard output closed (nullopt when the
// bound passed first), and the executable its process ran at that moment (a
// program may execute another; empty when unknown). The process is then
// killed and reaped.
struct ChildOutcome {
    std::optional<std::string> output;
    std::filesystem::path executable;
};
ChildOutcome runUntilOutputCloses(const std::vector<std::string>& arguments, std::chrono::milliseconds bound);

// Runs this test program again with one test (--gtest_filter=test), the
// child half of a test that needs a process of its own, until it ends: its
// wait status (nullopt when the bound passed first, after it has been
// killed) and what it printed.
struct TestChildRun {
    std::optional<int> status;
    std::string output;
};
TestChildRun runTestInChild(const std::string& test, std::chrono::milliseconds bound);

// Runs a program on an X display of its own (Xvfb, which picks a free
// display itself; no window manager), on the xcb platform with Mesa's
// software GL and Qt Quick's default backend, until it ends: its wait status
// (nullopt when the bound passed first, after it has been killed) and what it
// printed. The server is stopped before this returns. Nullopt when the
// machine has no Xvfb or the server says no display. The GL driver's own
// allocations are not leak-checked in the program.
std::optional<TestChildRun> runOnXvfb(const std::string& program, std::chrono::milliseconds bound);

} // namespace WexTesting

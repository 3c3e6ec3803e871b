#pragma once

// A program started by a test with its standard error joined to its
// standard output on one pipe, which the test reads for the lines it awaits.
// Ended (killed and reaped) with the object unless the test waited for it.
//
//   OutputChild child({"/usr/bin/env", "NAME=value", program, "--flag"});
//   EXPECT_TRUE(child.awaitText("ready")) << child.output;
//   ::kill(child.process.pid, SIGTERM);
//   EXPECT_EQ(child.exitStatus(), 0) << child.output;

#include "testing/SpawnedChild.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace WexTesting {

class OutputChild {
public:
    // arguments[0] is a path; the command runs through /bin/sh with 2>&1.
    explicit OutputChild(const std::vector<std::string>& arguments);
    ~OutputChild();
    OutputChild(const OutputChild&) = delete;
    OutputChild& operator=(const OutputChild&) = delete;

    // Reads until `text` appears in output, the pipe closes or the bound passes.
    bool awaitText(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(30));
    // Its exit status; nullopt when it ended otherwise or ran past the
    // bound (it is then killed).
    std::optional<int> exitStatus(std::chrono::milliseconds bound = std::chrono::seconds(30));
    // Reads the rest of what it wrote, until the pipe closes or the bound passes.
    void readToEnd(std::chrono::milliseconds bound = std::chrono::seconds(5));
    // Reads what it has written so far, without waiting: a full pipe would
    // hold the child's next line, and with it the thread that writes it.
    void readAvailable();

    SpawnedChild process;
    // What it wrote so far.
    std::string output;

private:
    bool ended_ = false;
};

} // namespace WexTesting

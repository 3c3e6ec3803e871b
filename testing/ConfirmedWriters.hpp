#pragma once

// Writers of shared stored state in real child processes, each confirming
// every change it made once the call returned, so that a test knows which
// changes must survive, even those of writers killed (SIGKILL) at any moment.
//
// A writer is one test of the running test program, run again in a fresh
// exec (never a fork of the threaded test process). It learns its name from
// writerName() and calls confirm(line) after each change; the line reaches
// the confirmation file with one write, so a kill never leaves half of it.
//
//   // the writer:
//   registry->add(record);
//   WexTesting::confirm("add " + record.id);
//   // the test:
//   const auto run = WexTesting::runConfirmedWriters({.filter = "Suite.Writer", .writers = 3, .killsPerWriter = 3, ...});
//   for (const auto& line : run.confirmed) EXPECT_TRUE(stillThere(line));

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace WexTesting {

// In a writer: its name (unique among all writers of one run), or nothing
// when this process is no writer.
std::optional<std::string> writerName();
// In a writer: appends the line to its confirmation file.
void confirm(const std::string& line);
// In a writer: ends the process at once with status 0 (1 when failed). Its
// stores' watcher thread keeps hearing the other writers' changes, which must
// not reach objects that static destruction is taking apart.
[[noreturn]] void endWriter(bool failed);

struct ConfirmedWriterOptions {
    // The gtest filter of the writer test in this executable.
    std::string filter;
    // Extra environment variables ("NAME=value") of every writer.
    std::vector<std::string> environment;
    // Writers at work at once.
    int writers = 2;
    // How often each writer is killed (SIGKILL) and started again under a
    // new name, each time after a random number of its confirmations (1 to
    // maximumLinesBeforeKill); the last one of each runs to its end.
    int killsPerWriter = 0;
    int maximumLinesBeforeKill = 40;
    // Where the confirmation files go.
    std::filesystem::path folder;
    std::chrono::seconds timeLimit{240};
};

struct ConfirmedWriterRun {
    // Every confirmed line of every writer.
    std::vector<std::string> confirmed;
    int kills = 0;
    // Writers that did not end as planned (status, time limit); empty when all did.
    std::vector<std::string> failures;
    // The seed of the random kill points, for a failure message.
    unsigned seed = 0;
};

ConfirmedWriterRun runConfirmedWriters(const ConfirmedWriterOptions& options);

} // namespace WexTesting

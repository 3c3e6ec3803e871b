#pragma once

// One round of a service program's stop under load: the program runs (on
// whatever buses this process's environment names), something keeps its
// watchers and bus loops delivering, and SIGTERM arrives in the middle.
//
//   WexTesting::StopRoundHome home({serviceName});
//   const auto round = WexTesting::stopUnderLoad({.arguments = {SERVICE},
//       .ready = [&](const std::string&) { return serviceAnswers(); },
//       .load = [&](std::stop_token stop) { while (!stop.stop_requested()) changeSettings(); }});
//   EXPECT_EQ(round.problem(), "");
//
// GUARANTEES
// - The program's standard output and error are read throughout, so a
//   program that prints much never stalls on a full pipe.
// - The load runs on a thread of its own from readiness until the program
//   has ended (or been killed); the load must stop when its token asks.
// - A program that does not end within `bound` after SIGTERM is killed
//   (SIGKILL): the round then reports it hung. Nothing outlives the call.

#include "platform/posix/ChildProcess.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/ScopedEnvironment.hpp"
#include "testing/TemporaryFolder.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace WexTesting {

struct StopUnderLoadOptions {
    std::vector<std::string> arguments;
    // Polled with what the program printed so far until it returns true.
    std::function<bool(const std::string& output)> ready;
    std::function<void(std::stop_token)> load;
    // How long the load runs before SIGTERM.
    std::chrono::milliseconds loadBeforeSignal{300};
    // How long readiness, and then the end after SIGTERM, may take each.
    std::chrono::milliseconds bound{30000};
};

struct StopRound {
    bool becameReady = false;
    // False: the program did not end within the bound after SIGTERM.
    bool ended = false;
    std::optional<platform::posix::ProcessStatus> status;
    std::string output;
    // With the crash reports the program left in the round's home when it
    // died of a signal.
    std::string error;

    // The exit status, or -1 for a death by signal, a hang or no start.
    int exitStatus() const { return status && status->exited() ? status->value : -1; }
    // How the program ended, for failure messages: "exit 0", "signal 11", "unknown".
    std::string ending() const;
    // Empty for a clean stop (ready, ended in time with status 0, no
    // sanitizer report); else what went wrong, with the program's standard error.
    std::string problem() const;
};

// The home of one round: a temporary folder as WEXLO_HOME (with
// WEXLO_TESTING=1) and a private session bus on it that knows the given
// service names but starts nothing for them (inertServiceFolder()).
struct StopRoundHome {
    explicit StopRoundHome(const std::vector<std::string>& serviceNames = {});

    TemporaryFolder folder;
    ScopedEnvironment environment;
    std::optional<PrivateSessionBus> bus;
};

StopRound stopUnderLoad(const StopUnderLoadOptions& options);

// How many rounds a stop series runs: WEXLO_STOP_ROUNDS when it holds a
// positive number, else `fallback`, small so that the whole suite stays
// quick (WEXLO_STOP_ROUNDS=200 for a long series).
int stopRounds(int fallback = 3);

// A writer for a load: changes `key` of the settings suite `suite` in
// `folder` (a dictionary of a few names, a new one each time) every few
// milliseconds until stop is requested, so the suite's watchers in the
// program keep delivering.
void changeSuiteKey(const std::string& suite, const std::filesystem::path& folder, const std::string& key,
                    const std::stop_token& stop);

// A service folder for a private bus that knows each name but starts
// nothing for it (Exec=/bin/false). The bus starts a service only by its
// file, even for a client that asks to start one already running; with
// these files such a client reaches the program the test started itself,
// and a client that comes too early never gets a second one. Made in
// parent/services.
std::filesystem::path inertServiceFolder(const std::filesystem::path& parent, const std::vector<std::string>& names);

// Whether the text holds a report of AddressSanitizer, LeakSanitizer or
// UndefinedBehaviorSanitizer.
bool hasSanitizerReport(std::string_view text);

} // namespace WexTesting

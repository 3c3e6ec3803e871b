// wexlo-sample PID SECONDS -f FILE
//
// Samples a process's stacks: runs eu-stack on it every 150 ms for the
// given seconds and writes to FILE how often each thread's stack was seen,
// most frequent first. A sample eu-stack refuses (ptrace not allowed, the
// process gone) is written into the report as data; the tool still exits 0
// once it has written the report, 1 when it cannot.
#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/CurrentProcess.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::chrono::milliseconds kInterval{150};

int fail(const std::string& message) {
    std::cerr << "wexlo-sample: " << message << '\n';
    return 1;
}

bool readInteger(const std::string& text, int& value, int minimum) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= minimum;
}

// One stack per "TID n:" block of eu-stack's output, frames as printed.
std::vector<std::string> threadStacks(const std::string& output) {
    std::vector<std::string> stacks;
    std::string current;
    bool inThread = false;
    std::size_t start = 0;
    while (start < output.size()) {
        auto end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        const std::string line = output.substr(start, end - start);
        start = end + 1;
        if (line.starts_with("TID ")) {
            if (inThread) stacks.push_back(current);
            current.clear();
            inThread = true;
        } else if (inThread && line.starts_with("#")) {
            current += line + '\n';
        }
    }
    if (inThread) stacks.push_back(current);
    return stacks;
}

} // namespace

int main(int argc, char** argv) {
    int pid = 0;
    int seconds = 0;
    if (argc != 5 || !readInteger(argv[1], pid, 1) || !readInteger(argv[2], seconds, 0) ||
        std::string(argv[3]) != "-f") {
        return fail("usage: wexlo-sample PID SECONDS -f FILE");
    }
    platform::posix::setFileCreationMask(077); // the report is readable by this user only
    std::map<std::string, int> counts;
    std::map<std::string, int> refusals;
    int samples = 0;
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    do {
        const auto next = Clock::now() + kInterval;
        platform::posix::SpawnOptions options;
        options.arguments = {"/usr/bin/eu-stack", "-p", std::to_string(pid)};
        options.environment = std::vector<std::string>{"LC_ALL=C", "PATH=/usr/bin:/bin"};
        try {
            const auto result = platform::posix::ChildProcess::run(options, {.timeLimit = std::chrono::seconds(5)});
            ++samples;
            if (result.status.exited() && result.status.value == 0) {
                for (const auto& stack : threadStacks(result.output)) ++counts[stack];
            } else {
                ++refusals[result.error.empty() ? "eu-stack failed without a message\n" : result.error];
            }
        } catch (const std::exception& error) {
            ++refusals[std::string(error.what()) + '\n'];
            ++samples;
        }
        std::this_thread::sleep_until(next);
    } while (Clock::now() < end);

    std::vector<std::pair<int, std::string>> sorted;
    for (const auto& [stack, count] : counts) sorted.emplace_back(count, stack);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

    std::ofstream report(argv[4], std::ios::trunc);
    if (!report) return fail(std::string("cannot write ") + argv[4]);
    report << "Sampling of process " << pid << " for " << seconds << " s, every " << kInterval.count()
           << " ms with eu-stack: " << samples << " samples\n";
    for (const auto& [message, count] : refusals) report << "\n" << count << " samples failed:\n" << message;
    for (const auto& [count, stack] : sorted) report << "\n" << count << " x\n" << stack;
    return report.good() ? 0 : 1;
}

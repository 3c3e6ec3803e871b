#include "testing/ConfirmedWriters.hpp"

#include "platform/posix/ChildProcess.hpp"
#include "platform/posix/PosixError.hpp"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace WexTesting {

namespace {

constexpr const char* kNameVariable = "WEXLO_CONFIRMED_WRITER";
constexpr const char* kFileVariable = "WEXLO_CONFIRMED_WRITER_FILE";

std::vector<std::string> linesOf(const std::filesystem::path& path) {
    std::ifstream stream(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

struct Slot {
    int index = 0;
    int instance = 0;
    std::optional<platform::posix::ChildProcess> child;
    std::filesystem::path file;
    std::optional<std::size_t> killAfter; // lines; none: runs to its end
    bool done = false;
    // The confirmation file as far as counted: the loop polls every few
    // milliseconds, so it reads only what was appended since.
    std::size_t countedBytes = 0;
    std::size_t countedLines = 0;
};

// The lines of the slot's confirmation file so far.
std::size_t lineCount(Slot& slot) {
    std::ifstream stream(slot.file, std::ios::binary);
    if (!stream) return slot.countedLines;
    stream.seekg(static_cast<std::streamoff>(slot.countedBytes));
    char buffer[4096];
    while (stream.read(buffer, sizeof buffer) || stream.gcount() > 0) {
        const auto read = static_cast<std::size_t>(stream.gcount());
        slot.countedLines += static_cast<std::size_t>(std::count(buffer, buffer + read, '\n'));
        slot.countedBytes += read;
    }
    return slot.countedLines;
}

} // namespace

std::optional<std::string> writerName() {
    const char* name = std::getenv(kNameVariable);
    return name ? std::optional<std::string>(name) : std::nullopt;
}

void confirm(const std::string& line) {
    const char* path = std::getenv(kFileVariable);
    if (!path) throw std::logic_error("confirm() outside a confirmed writer");
    const int fd = ::open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the confirmation file");
    const std::string text = line + "\n";
    const bool whole = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!whole) throw std::runtime_error("cannot write the confirmation file");
}

void endWriter(bool failed) {
    std::fflush(nullptr);
    ::_exit(failed ? 1 : 0);
}

ConfirmedWriterRun runConfirmedWriters(const ConfirmedWriterOptions& options) {
    ConfirmedWriterRun run;
    run.seed = std::random_device{}();
    std::mt19937 random(run.seed);
    std::uniform_int_distribution<std::size_t> killPoint(1, static_cast<std::size_t>(std::max(1, options.maximumLinesBeforeKill)));
    std::uniform_int_distribution<int> killDelayMicroseconds(0, 3000);

    std::vector<std::filesystem::path> files;
    const auto start = [&](Slot& slot) {
        const std::string name = "w" + std::to_string(slot.index) + "i" + std::to_string(slot.instance);
        slot.file = options.folder / (name + ".confirmed");
        slot.countedBytes = slot.countedLines = 0;
        files.push_back(slot.file);
        slot.killAfter = slot.instance < options.killsPerWriter ? std::optional<std::size_t>(killPoint(random)) : std::nullopt;
        platform::posix::SpawnOptions spawn;
        spawn.executable = "/proc/self/exe";
        spawn.arguments = {"confirmed-writer", "--gtest_filter=" + options.filter};
        std::vector<std::string> environment = options.environment;
        environment.push_back(std::string(kNameVariable) + "=" + name);
        environment.push_back(std::string(kFileVariable) + "=" + slot.file.string());
        for (char** variable = environ; *variable; ++variable) environment.emplace_back(*variable);
        spawn.environment = std::move(environment);
        spawn.input = platform::posix::ChildStream::null;
        spawn.output = spawn.error = platform::posix::ChildStream::inherit;
        slot.child.emplace(platform::posix::ChildProcess::spawn(spawn));
    };

    std::vector<Slot> slots(static_cast<std::size_t>(options.writers));
    for (std::size_t index = 0; index < slots.size(); ++index) {
        slots[index].index = static_cast<int>(index);
        start(slots[index]);
    }
    const auto deadline = std::chrono::steady_clock::now() + options.timeLimit;
    while (std::any_of(slots.begin(), slots.end(), [](const Slot& slot) { return !slot.done; })) {
        if (std::chrono::steady_clock::now() > deadline) {
            for (auto& slot : slots) {
                if (slot.done) continue;
                run.failures.push_back("writer " + std::to_string(slot.index) + " passed the time limit");
                slot.child.reset(); // kills and reaps it
                slot.done = true;
            }
            break;
        }
        for (auto& slot : slots) {
            if (slot.done) continue;
            if (slot.killAfter && lineCount(slot) >= *slot.killAfter) {
                std::this_thread::sleep_for(std::chrono::microseconds(killDelayMicroseconds(random)));
                slot.child->signal(SIGKILL);
                (void)slot.child->wait();
                ++run.kills;
                ++slot.instance;
                start(slot);
                continue;
            }
            if (const auto status = slot.child->tryWait()) {
                if (!status->exited() || status->value != 0) {
                    std::ostringstream text;
                    text << "writer " << slot.index << " instance " << slot.instance << " ended with "
                         << (status->exited() ? "status " : "signal ") << status->value;
                    run.failures.push_back(text.str());
                }
                if (slot.killAfter) run.failures.push_back("writer ended before its kill point");
                slot.done = true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    for (const auto& file : files) {
        auto lines = linesOf(file);
        run.confirmed.insert(run.confirmed.end(), lines.begin(), lines.end());
    }
    return run;
}

} // namespace WexTesting

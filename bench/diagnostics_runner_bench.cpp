// The diagnostics command runner against a bare posix_spawn and waitpid of
// the same child (the yardstick): a child writing 100 MB to standard output,
// which both send straight into the same file, with no byte limit. The
// runner's extra work (output files opened without following links, a fork
// with the file-size limit and clean signals, a pidfd wait) should cost at
// most 1.1 times the bare run. Peak resident memory is a counter: the output
// never passes through the runner, so it stays flat. Kill latency: a child
// past its time-out that honours SIGTERM, and one that ignores it (killed
// with its group 2 s later).

#include "BenchSummary.hpp"

#include "Wexlo/Diagnostics/DiagnosticCommandRunner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path path = [] {
        auto made = fs::temp_directory_path() / ("wexlo-runner-bench-" + std::to_string(::getpid()));
        fs::create_directories(made);
        return made;
    }();
    return path;
}

// Each iteration starts with no output file and no dirty pages left by the
// one before, so neither side pays for the other's writeback.
void startClean(benchmark::State& state) {
    state.PauseTiming();
    std::error_code ignored;
    fs::remove(folder() / "bench.stdout.txt", ignored);
    const int handle = ::open(folder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::syncfs(handle);
    ::close(handle);
    state.ResumeTiming();
}

double peakMegabytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

Wexlo::CommandSpec spec(std::string program, std::vector<std::string> arguments, double timeout) {
    Wexlo::CommandSpec command;
    command.name = "bench";
    command.executableURL = std::move(program);
    command.arguments = std::move(arguments);
    command.timeout = timeout;
    return command;
}

const std::vector<std::string> kWrite100MB = {"-c", "100000000", "/dev/zero"};

void BM_BarePosixSpawn(benchmark::State& state) {
    const auto output = folder() / "bench.stdout.txt";
    for (auto _ : state) {
        startClean(state);
        const int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
        std::vector<std::string> arguments = {"/usr/bin/head"};
        arguments.insert(arguments.end(), kWrite100MB.begin(), kWrite100MB.end());
        std::vector<char*> argv;
        for (auto& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawn(&pid, "/usr/bin/head", &actions, nullptr, argv.data(), environ) != 0) {
            state.SkipWithError("posix_spawn failed");
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(fd);
    }
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_RunCommand(benchmark::State& state) {
    const auto command = spec("/usr/bin/head", kWrite100MB, 60);
    for (auto _ : state) {
        startClean(state);
        const auto result = Wexlo::runCommand(command, folder(), folder());
        if (result.terminationStatus != 0) state.SkipWithError("the child failed");
    }
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_KillHonouringSigterm(benchmark::State& state) {
    const auto command = spec("/usr/bin/sleep", {"60"}, 0.05);
    for (auto _ : state) benchmark::DoNotOptimize(Wexlo::runCommand(command, folder(), folder()));
}

void BM_KillIgnoringSigterm(benchmark::State& state) {
    // The time-out leaves the shell time to set its trap.
    const auto command = spec("/bin/sh", {"-c", "trap '' TERM; exec sleep 60"}, 0.2);
    for (auto _ : state) benchmark::DoNotOptimize(Wexlo::runCommand(command, folder(), folder()));
}

} // namespace

BENCHMARK(BM_BarePosixSpawn)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_KillHonouringSigterm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_KillIgnoringSigterm)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("a 100 MB child, runner / bare posix_spawn (goal at most 1.1)", "BM_BarePosixSpawn",
                       "BM_RunCommand");
    summary.printRatio("stopping a child, ignoring SIGTERM / honouring it", "BM_KillHonouringSigterm",
                       "BM_KillIgnoringSigterm");
    if (const auto peak = summary.counter("BM_RunCommand", "peak_MB")) std::printf("runner peak resident: %.1f MB\n", *peak);
    // Latency past the time-out: the child's end after the stop began.
    for (const auto& [name, timeout] : {std::pair{"BM_KillHonouringSigterm", 0.05}, std::pair{"BM_KillIgnoringSigterm", 0.2}}) {
        if (const auto seconds = summary.secondsPerIteration(name)) {
            std::printf("%s: stopped %.1f ms after its time-out\n", name, (*seconds - timeout) * 1000.0);
        }
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder(), ignored);
})

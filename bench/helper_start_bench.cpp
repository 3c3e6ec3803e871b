// Start-up of the helper application against a bare Qt program that claims
// one session-bus name: the time from exec until the helper owns both of its
// names (its services' name and its scripting name); the same for the
// yardstick and its one name. Then, outside the measured time, the resident
// memory of the program and every process it started: the helper starts its
// widget host at once, so its memory is read once the widget host owns its
// name too. Targets: at most 3 times the yardstick's time and 4 times its
// memory. The memory is also split into its file-backed part (the mapped
// code and data of the programs and their libraries) and the rest, and a
// third run measures the helper of a user who stores no widget (its widget
// host then waits until the widgets are asked for).
//
// Both run as the helper runs headless: offscreen, on a private session bus,
// in a temporary WEXLO_HOME, with no system bus and no usbmuxd to reach (the
// helper's sources then say why they are silent). Each iteration starts one
// process, waits for its names (polled every half millisecond), reads
// VmRSS from /proc and ends it with SIGTERM outside the measured time.
//
//   build/release/bench/helper_start_bench

#include "bench/BenchSummary.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "testing/PrivateSessionBus.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The private bus and the environment both programs start in, once per run.
struct Environment {
    Environment() {
        folder = std::filesystem::temp_directory_path() / ("wexlo-helper-start-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "home");
        ::setenv("WEXLO_HOME", (folder / "home").c_str(), 1);
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + (folder / "no-system-bus").string()).c_str(), 1);
        ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + (folder / "no-usbmuxd.sock").string()).c_str(), 1);
        ::setenv("WEXLOHELPER_LAUNCH_CONTEXT", "launchAgent", 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("INVOCATION_ID");
        bus = std::make_unique<WexTesting::PrivateSessionBus>(folder, "");
        connection = sdbus::createSessionBusConnection();
        daemon = sdbus::createProxy(*connection, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    }
    ~Environment() {
        daemon.reset();
        connection.reset();
        bus.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    bool owned(const std::string& name) {
        bool hasOwner = false;
        daemon->callMethod("NameHasOwner").onInterface("org.freedesktop.DBus").withArguments(name).storeResultsTo(hasOwner);
        return hasOwner;
    }

    std::filesystem::path folder;
    std::unique_ptr<WexTesting::PrivateSessionBus> bus;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> daemon;
};

Environment& environment() {
    static Environment instance;
    return instance;
}

// Starts arguments[0] with its output and errors to /dev/null.
pid_t start(const std::vector<std::string>& arguments) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

bool running(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == 0;
}

// Resident memory in kB: all of it (VmRSS) and its file-backed part (RssFile).
struct Resident {
    double total = 0;
    double fileBacked = 0;
};

// The process's; zeros when it cannot be read.
Resident residentKilobytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Resident resident;
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) resident.total = std::strtod(line.c_str() + 6, nullptr);
        if (line.rfind("RssFile:", 0) == 0) resident.fileBacked = std::strtod(line.c_str() + 8, nullptr);
    }
    return resident;
}

// The parent of a process (/proc/<pid>/stat, after the command's last ')'); 0 when unknown.
pid_t parentOf(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos) return 0;
    char state = 0;
    int parent = 0;
    if (std::sscanf(text.c_str() + close + 1, " %c %d", &state, &parent) != 2) return 0;
    return parent;
}

// The same summed over the process and every process below it.
Resident treeResidentKilobytes(pid_t root) {
    std::vector<pid_t> tree = {root};
    std::vector<std::pair<pid_t, pid_t>> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const auto pid = static_cast<pid_t>(std::stol(name));
        parents.emplace_back(pid, parentOf(pid));
    }
    for (std::size_t index = 0; index < tree.size(); ++index) {
        for (const auto& [pid, parent] : parents)
            if (parent == tree[index]) tree.push_back(pid);
    }
    Resident sum;
    for (const auto pid : tree) {
        const auto resident = residentKilobytes(pid);
        sum.total += resident.total;
        sum.fileBacked += resident.fileBacked;
    }
    return sum;
}

void stop(pid_t pid) {
    ::kill(pid, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (running(pid)) {
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Waits up to 30 s for every name; false when one is still not owned.
bool awaitNames(const std::vector<std::string>& names, pid_t pid) {
    auto& bus = environment();
    const auto started = Clock::now();
    while (true) {
        bool all = true;
        for (const auto& name : names) all = all && bus.owned(name);
        if (all) return true;
        if (!running(pid) || Clock::now() - started > std::chrono::seconds(30)) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// One iteration: exec until every name is owned; then, unmeasured, until the
// names of what the program starts are owned too, and the memory of all.
void measureStart(benchmark::State& state, const std::vector<std::string>& arguments,
                  const std::vector<std::string>& names, const std::vector<std::string>& childNames = {}) {
    // The private bus and the environment exist before the first program starts.
    environment();
    Resident kilobytes;
    for (auto _ : state) {
        const auto started = Clock::now();
        const auto pid = start(arguments);
        const bool up = pid > 0 && awaitNames(names, pid);
        const std::chrono::duration<double> elapsed = Clock::now() - started;
        if (!up) {
            state.SkipWithError("the program did not take its names");
            if (pid > 0) stop(pid);
            break;
        }
        state.SetIterationTime(elapsed.count());
        if (!awaitNames(childNames, pid)) {
            state.SkipWithError("what the program starts did not take its names");
            stop(pid);
            break;
        }
        const auto resident = treeResidentKilobytes(pid);
        kilobytes.total += resident.total;
        kilobytes.fileBacked += resident.fileBacked;
        stop(pid);
    }
    if (state.iterations() > 0) {
        state.counters["rss_kB"] = kilobytes.total / static_cast<double>(state.iterations());
        state.counters["file_kB"] = kilobytes.fileBacked / static_cast<double>(state.iterations());
    }
}

void BM_BareQtStart(benchmark::State& state) {
    const std::string name = WexFoundation::kHelperAppBundleID() + ".Yardstick";
    measureStart(state, {WEXLO_HELPER_START_YARDSTICK, name}, {name});
}
BENCHMARK(BM_BareQtStart)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void BM_HelperStart(benchmark::State& state) {
    const auto& helper = WexFoundation::kHelperAppBundleID();
    // The widget host, which the helper starts at once, counts in its memory.
    measureStart(state, {WEXLO_HELPER_EXECUTABLE}, {helper, helper + ".Scripting"}, {WexFoundation::XPCServiceID::desktopWidgetsUI().name()});
}
BENCHMARK(BM_HelperStart)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// A user whose store lists no widget: the helper alone, its widget host not started.
void BM_HelperStartNoWidgetStored(benchmark::State& state) {
    const auto store = environment().folder / "home" / "config" / "widgets.json";
    std::filesystem::create_directories(store.parent_path());
    std::ofstream(store) << R"({"instances": []})";
    const auto& helper = WexFoundation::kHelperAppBundleID();
    measureStart(state, {WEXLO_HELPER_EXECUTABLE}, {helper, helper + ".Scripting"});
    std::error_code ignored;
    std::filesystem::remove(store, ignored);
}
BENCHMARK(BM_HelperStartNoWidgetStored)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

void printMemoryRatio(const BenchSummary& summary, const char* label, const char* measured) {
    const auto bare = summary.counter("BM_BareQtStart", "rss_kB");
    const auto helper = summary.counter(measured, "rss_kB");
    const auto file = summary.counter(measured, "file_kB");
    if (!bare || !helper || !file || *bare <= 0) {
        std::printf("%s: not measured\n", label);
        return;
    }
    std::printf("%s: %.2f (%.0f kB, %.0f kB; file-backed alone %.2f: %.0f kB)\n", label, *helper / *bare, *bare, *helper,
                *file / *bare, *file);
}

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("helper start / bare Qt start (target at most 3)", "BM_BareQtStart", "BM_HelperStart");
    printMemoryRatio(summary, "helper memory / bare Qt memory (target at most 4)", "BM_HelperStart");
    summary.printRatio("helper start, no widget stored / bare Qt start (target at most 3)", "BM_BareQtStart",
                       "BM_HelperStartNoWidgetStored");
    printMemoryRatio(summary, "helper memory, no widget stored / bare Qt memory (target at most 4)", "BM_HelperStartNoWidgetStored");
})

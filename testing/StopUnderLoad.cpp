#include "testing/StopUnderLoad.hpp"

#include "platform/defaults/Defaults.hpp"

#include <signal.h>

#include <array>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

namespace WexTesting {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(20);

// The crash reports (platform::posix::installCrashReportWriter) below the
// round's home, each after a heading with its name.
std::string crashReports() {
    const char* home = std::getenv("WEXLO_HOME");
    std::error_code error;
    if (home == nullptr || !std::filesystem::is_directory(home, error)) return {};
    std::string text;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home, error)) {
        if (entry.path().extension() != ".crash") continue;
        std::ifstream file(entry.path());
        text += "\n--- " + entry.path().filename().string() + "\n";
        text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    return text;
}

} // namespace

StopRound stopUnderLoad(const StopUnderLoadOptions& options) {
    platform::posix::SpawnOptions spawn;
    spawn.arguments = options.arguments;
    spawn.endsWithParent = true;
    auto child = platform::posix::ChildProcess::spawn(spawn);
    StopRound round;
    const auto ended = [&] {
        if (!round.status) round.status = child.tryWait();
        return round.status.has_value();
    };

    const auto readyBy = Clock::now() + options.bound;
    while (!round.becameReady && !ended() && Clock::now() < readyBy) {
        child.readUntil(Clock::now() + kPoll);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        round.becameReady = options.ready(child.outputText());
    }
    if (round.becameReady) {
        std::jthread load(options.load);
        child.readUntil(Clock::now() + options.loadBeforeSignal, ended);
        child.signal(SIGTERM);
        const auto endBy = Clock::now() + options.bound;
        while (!ended() && Clock::now() < endBy) {
            child.readUntil(Clock::now() + kPoll, ended);
            // Both pipes closed: readUntil returns at once.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        round.ended = round.status.has_value();
        if (!round.ended) {
            child.signal(SIGKILL);
            round.status = child.wait();
        }
        // Whatever the pipes still hold once the program is gone.
        child.readUntil(Clock::now() + std::chrono::seconds(1));
    } else if (!round.status) {
        child.signal(SIGKILL);
        round.status = child.wait();
    }
    round.output = std::move(child.outputText());
    round.error = std::move(child.errorText());
    // A program that died of a signal may have left a report with its backtrace.
    if (round.status && round.status->signalled()) round.error += crashReports();
    return round;
}

std::string StopRound::ending() const {
    if (!status || status->kind == platform::posix::ProcessStatus::Kind::unknown) return "unknown";
    return (status->exited() ? "exit " : "signal ") + std::to_string(status->value);
}

std::string StopRound::problem() const {
    std::string what;
    if (!becameReady) what = "never ready";
    else if (!ended) what = "no end within the bound after SIGTERM";
    else if (exitStatus() != 0) what = ending();
    else if (hasSanitizerReport(error)) what = "a sanitizer report";
    else return {};
    return what + "; its standard error:\n" + error;
}

int stopRounds(int fallback) {
    const char* text = std::getenv("WEXLO_STOP_ROUNDS");
    if (text == nullptr) return fallback;
    const std::string_view view(text);
    int rounds = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), rounds);
    return error == std::errc() && end == view.data() + view.size() && rounds > 0 ? rounds : fallback;
}

void changeSuiteKey(const std::string& suite, const std::filesystem::path& folder, const std::string& key,
                    const std::stop_token& stop) {
    const auto defaults = platform::defaults::Defaults::open(suite, folder);
    for (int change = 0; !stop.stop_requested(); ++change) {
        defaults->setValue(WexBase::Value(WexBase::Value::Dictionary{
                               {"HEADSET-" + std::to_string(change % 7), WexBase::Value("Name " + std::to_string(change))}}),
                           key);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

StopRoundHome::StopRoundHome(const std::vector<std::string>& serviceNames) {
    environment.set("WEXLO_HOME", (folder.path() / "home").string());
    environment.set("WEXLO_TESTING", "1");
    std::filesystem::create_directories(folder.path() / "home");
    bus.emplace(folder.path(), serviceNames.empty() ? std::string() : inertServiceFolder(folder.path(), serviceNames).string());
}

std::filesystem::path inertServiceFolder(const std::filesystem::path& parent, const std::vector<std::string>& names) {
    const auto folder = parent / "services";
    std::filesystem::create_directories(folder);
    for (const auto& name : names) {
        std::ofstream(folder / (name + ".service")) << "[D-BUS Service]\nName=" << name << "\nExec=/bin/false\n";
    }
    return folder;
}

bool hasSanitizerReport(std::string_view text) {
    constexpr std::array<std::string_view, 4> marks{"ERROR: AddressSanitizer", "ERROR: LeakSanitizer",
                                                    "runtime error:", "UndefinedBehaviorSanitizer"};
    for (const auto mark : marks) {
        if (text.find(mark) != std::string_view::npos) return true;
    }
    return false;
}

} // namespace WexTesting

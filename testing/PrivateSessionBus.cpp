#include "testing/PrivateSessionBus.hpp"

#include "testing/SpawnedChild.hpp"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <signal.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <unistd.h>

namespace WexTesting {

namespace {

// Reaps whatever of the group has ended; true when no process of it is left.
bool groupIsGone(pid_t group) {
    while (waitpid(-group, nullptr, WNOHANG) > 0) {
    }
    return kill(-group, 0) != 0 && errno == ESRCH;
}

} // namespace

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& folder, const std::string& serviceDirectory,
                                     BusKind kind)
    : variable_(kind == BusKind::system ? "DBUS_SYSTEM_BUS_ADDRESS" : "DBUS_SESSION_BUS_ADDRESS") {
    const auto type = kind == BusKind::system ? "system" : "session";
    const auto config = folder / (std::string(type) + ".conf");
    std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                             " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                             "<busconfig>\n  <type>" << type << "</type>\n"
                          << "  <listen>unix:dir=" << folder.string() << "</listen>\n"
                          << (serviceDirectory.empty() ? "" : "  <servicedir>" + serviceDirectory + "</servicedir>\n")
                          << "  <policy context=\"default\">\n"
                             "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                             "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                             "  </policy>\n</busconfig>\n";
    // Services whose daemon is gone are adopted here, to be waited for.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    unsetenv("DBUS_STARTER_ADDRESS");
    unsetenv("DBUS_STARTER_BUS_TYPE");
    const auto daemon = spawnWithOutput(
        {"/usr/bin/dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1"}, true);
    if (daemon.pid < 0) throw std::runtime_error("dbus-daemon could not start");
    daemon_ = daemon.pid;
    const auto address = readOutput(daemon.output, std::chrono::seconds(10), true);
    close(daemon.output);
    if (!address || address->empty()) {
        stop(std::chrono::milliseconds(0));
        throw std::runtime_error("dbus-daemon printed no address");
    }
    address_ = *address;
    setenv(variable_.c_str(), address_.c_str(), 1);
}

PrivateSessionBus::~PrivateSessionBus() {
    if (daemon_ > 0) stop();
}

std::vector<pid_t> PrivateSessionBus::startedProcesses() const {
    std::vector<pid_t> processes;
    if (daemon_ <= 0) return processes;
    std::error_code error;
    const auto daemonExecutable = std::filesystem::read_symlink("/proc/" + std::to_string(daemon_) + "/exe", error);
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t process = std::stoi(name);
        if (process == daemon_ || getpgid(process) != daemon_) continue;
        // The daemon starts each service through a fork of its own that
        // lingers (or waits as a zombie) for a while after the service runs:
        // that copy of the daemon is no service. Ended processes run no more.
        std::error_code unreadable;
        const auto executable = entry.path() / "exe";
        const auto target = std::filesystem::read_symlink(executable, unreadable);
        if (unreadable || target == daemonExecutable) continue;
        processes.push_back(process);
    }
    return processes;
}

std::optional<int> PrivateSessionBus::waitForExit(pid_t process, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (true) {
        // A service whose starter is gone was adopted by this process.
        int status = 0;
        const pid_t reaped = waitpid(process, &status, WNOHANG);
        if (reaped == process) return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (reaped < 0 && kill(process, 0) != 0 && errno == ESRCH) return -1;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool PrivateSessionBus::stop(std::chrono::milliseconds grace) {
    if (daemon_ <= 0) return true;
    const pid_t group = std::exchange(daemon_, -1);
    kill(group, SIGTERM);
    waitpid(group, nullptr, 0);
    unsetenv(variable_.c_str());

    const auto deadline = std::chrono::steady_clock::now() + grace;
    while (!groupIsGone(group)) {
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(-group, SIGKILL);
            while (waitpid(-group, nullptr, 0) > 0) {
            }
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace WexTesting

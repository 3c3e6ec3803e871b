#include "testing/PulseAudioServer.hpp"

#include "testing/SpawnedChild.hpp"

#include <chrono>
#include <csignal>
#include <fstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace WexTesting {
// Named, not anonymous: a benchmark compiles this file into one unity batch
// with other test doubles, whose file-local names may be the same.
namespace PulseNames {

constexpr const char* kDaemon = "/usr/bin/pulseaudio";
constexpr const char* kControl = "/usr/bin/pactl";

} // namespace PulseNames

bool PulseAudioServer::available() {
    return access(PulseNames::kDaemon, X_OK) == 0 && access(PulseNames::kControl, X_OK) == 0;
}

PulseAudioServer::PulseAudioServer() : address_("unix:" + (folder_.path() / "native").string()) { start(); }

PulseAudioServer::~PulseAudioServer() { stop(); }

void PulseAudioServer::start() {
    const auto folder = folder_.path().string();
    const auto script = folder_.path() / "script.pa";
    std::ofstream(script) << "load-module module-native-protocol-unix socket=" << folder
                          << "/native auth-anonymous=1\n";
    // The folder is the daemon's home and its XDG folders, so nothing of the
    // user's own sound server is read or touched.
    auto child = spawnWithOutput({"/usr/bin/env", "HOME=" + folder, "XDG_RUNTIME_DIR=" + folder,
                                  "XDG_CONFIG_HOME=" + folder + "/config", "XDG_STATE_HOME=" + folder + "/state",
                                  "XDG_CACHE_HOME=" + folder + "/cache", PulseNames::kDaemon, "-n", "-F", script.string(),
                                  "--daemonize=no", "--exit-idle-time=-1", "--disable-shm=yes", "--use-pid-file=no",
                                  "--log-target=stderr", "--log-level=error"},
                                 true);
    if (child.pid < 0) throw std::runtime_error("cannot start pulseaudio");
    close(child.output);
    pid_ = child.pid;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        try {
            pactl({"info"});
            return;
        } catch (const std::runtime_error&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    stop();
    throw std::runtime_error("pulseaudio did not answer in 10 s");
}

void PulseAudioServer::stop() {
    if (pid_ < 0) return;
    kill(-pid_, SIGTERM);
    if (!waitForExit(pid_, std::chrono::seconds(5))) kill(-pid_, SIGKILL);
    pid_ = -1;
    std::error_code ignored;
    std::filesystem::remove(folder_.path() / "native", ignored);
}

std::string PulseAudioServer::pactl(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command{PulseNames::kControl, "--server=" + address_};
    command.insert(command.end(), arguments.begin(), arguments.end());
    auto child = spawnWithOutput(command);
    if (child.pid < 0) throw std::runtime_error("cannot start pactl");
    auto output = readOutput(child.output, std::chrono::seconds(10));
    close(child.output);
    const auto status = waitForExit(child.pid, std::chrono::seconds(10));
    if (!output || !status || !WIFEXITED(*status) || WEXITSTATUS(*status) != 0) {
        throw std::runtime_error("pactl failed: " + arguments.front());
    }
    return *output;
}

std::uint32_t PulseAudioServer::loadModule(const std::string& module, const std::string& arguments) const {
    std::vector<std::string> command{"load-module", module};
    if (!arguments.empty()) command.push_back(arguments);
    return std::uint32_t(std::stoul(pactl(command)));
}

void PulseAudioServer::unloadModule(std::uint32_t module) const { pactl({"unload-module", std::to_string(module)}); }

} // namespace WexTesting

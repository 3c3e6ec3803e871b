#include "WexIMD/TestSupport/ServerProcess.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace WexIMD::Testing {

namespace {

std::vector<std::string> mergedEnvironment(const std::map<std::string, std::string>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto equals = text.find('=');
        if (overrides.count(text.substr(0, equals)) == 0) {
            result.push_back(text);
        }
    }
    for (const auto& [name, value] : overrides) {
        result.push_back(name + "=" + value);
    }
    return result;
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) {
        result.push_back(text.data());
    }
    result.push_back(nullptr);
    return result;
}

} // namespace

ServerProcess::ServerProcess(const std::string& path, const std::vector<std::string>& arguments,
                             const std::map<std::string, std::string>& environment) {
    int outPipe[2];
    int errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);

    auto argumentTexts = arguments;
    auto environmentTexts = mergedEnvironment(environment);
    auto argv = pointers(argumentTexts);
    auto envp = pointers(environmentTexts);
    const int spawned = posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    out_ = outPipe[0];
    err_ = errPipe[0];
    if (spawned != 0) {
        ::close(out_);
        ::close(err_);
        throw std::runtime_error("cannot start " + path + ": " + std::strerror(spawned));
    }
}

ServerProcess::~ServerProcess() {
    if (!reaped_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) {
        ::close(out_);
    }
    if (err_ >= 0) {
        ::close(err_);
    }
}

ServerProcessResult ServerProcess::run(const std::string& path, const std::vector<std::string>& arguments,
                                       const std::map<std::string, std::string>& environment,
                                       std::chrono::milliseconds timeout) {
    ServerProcess process(path, arguments, environment);
    return process.wait(timeout);
}

void ServerProcess::pump(std::chrono::steady_clock::time_point deadline, bool untilLine) {
    while (out_ >= 0 || err_ >= 0) {
        if (untilLine && outBuffer_.find('\n') != std::string::npos) {
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd waiting[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
        const int ready = ::poll(waiting, 2, static_cast<int>(std::min<long>(left.count(), 100)));
        if (ready < 0 && errno != EINTR) {
            return;
        }
        for (int index = 0; index < 2; ++index) {
            if (waiting[index].fd < 0 || waiting[index].revents == 0) {
                continue;
            }
            char buffer[65536];
            const ssize_t count = ::read(waiting[index].fd, buffer, sizeof buffer);
            int& descriptor = index == 0 ? out_ : err_;
            if (count > 0) {
                (index == 0 ? outBuffer_ : errBuffer_).append(buffer, static_cast<std::size_t>(count));
            } else if (count == 0 || errno != EINTR) {
                ::close(descriptor);
                descriptor = -1;
            }
        }
    }
}

std::optional<std::string> ServerProcess::readLine(std::chrono::milliseconds timeout) {
    pump(std::chrono::steady_clock::now() + timeout, true);
    const auto newline = outBuffer_.find('\n');
    if (newline == std::string::npos) {
        return std::nullopt;
    }
    std::string line = outBuffer_.substr(0, newline);
    outBuffer_.erase(0, newline + 1);
    return line;
}

void ServerProcess::sendSignal(int signal) {
    if (!reaped_) {
        ::kill(pid_, signal);
    }
}

void ServerProcess::closeStandardOutput() {
    if (out_ >= 0) {
        ::close(out_);
        out_ = -1;
    }
}

bool ServerProcess::waitUntilBlocking(int signal, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    const std::string path = "/proc/" + std::to_string(pid_) + "/status";
    const unsigned long long bit = 1ull << (signal - 1);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status(path);
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) == 0 && (std::stoull(line.substr(7), nullptr, 16) & bit) != 0) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

ServerProcessResult ServerProcess::wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    pump(deadline, false);
    ServerProcessResult result;
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (done == 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
        result.timedOut = true;
    }
    reaped_ = true;
    if (!result.timedOut && WIFEXITED(status)) {
        result.exitStatus = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.standardOutput = std::move(outBuffer_);
    result.standardError = std::move(errBuffer_);
    return result;
}

} // namespace WexIMD::Testing

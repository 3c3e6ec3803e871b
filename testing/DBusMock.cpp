#include "testing/DBusMock.hpp"

#include "platform/posix/ChildProcess.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

namespace WexTesting {

DBusMock::DBusMock(const std::string& templateName, const std::string& parametersJSON, BusKind bus) {
    platform::posix::SpawnOptions options;
    options.arguments = {"/usr/bin/python3", "-m", "dbusmock", bus == BusKind::system ? "--system" : "--session",
                         "--template", templateName, "-p", parametersJSON};
    options.output = platform::posix::ChildStream::null;
    options.error = platform::posix::ChildStream::null;
    options.endsWithParent = true;
    try {
        pid_ = platform::posix::ChildProcess::spawn(options).release();
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("dbusmock could not start: ") + error.what());
    }
}

DBusMock::~DBusMock() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

} // namespace WexTesting

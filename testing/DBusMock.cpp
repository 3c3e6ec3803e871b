#include "testing/DBusMock.hpp"

#include "platform/posix/ChildProcess.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <stdexcept>
#include <thread>

namespace WexTesting {

namespace {

pid_t startDBusMock(std::vector<std::string> arguments) {
    platform::posix::SpawnOptions options;
    options.arguments = std::move(arguments);
    options.output = platform::posix::ChildStream::null;
    options.error = platform::posix::ChildStream::null;
    options.endsWithParent = true;
    try {
        return platform::posix::ChildProcess::spawn(options).release();
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("dbusmock could not start: ") + error.what());
    }
}

const char* busOption(BusKind bus) { return bus == BusKind::system ? "--system" : "--session"; }

} // namespace

DBusMock::DBusMock(const std::string& templateName, const std::string& parametersJSON, BusKind bus)
    : pid_(startDBusMock({"/usr/bin/python3", "-m", "dbusmock", busOption(bus), "--template", templateName, "-p",
                          parametersJSON})) {}

DBusMock::DBusMock(const Object& object, BusKind bus)
    : pid_(startDBusMock({"/usr/bin/python3", "-m", "dbusmock", busOption(bus), object.busName, object.path,
                          object.interface})) {}

std::string callOnBus(BusKind bus, const std::string& destination, const std::string& path, const std::string& method,
                      const std::vector<std::string>& arguments) {
    platform::posix::SpawnOptions options;
    options.arguments = {"/usr/bin/gdbus", "call", busOption(bus),
                         "--dest", destination, "--object-path", path, "--method", method};
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    const auto result = platform::posix::ChildProcess::run(options, {.timeLimit = std::chrono::seconds(10)});
    if (!result.status.exited() || result.status.value != 0)
        throw std::runtime_error("gdbus call " + method + " failed: " + result.error);
    return result.output;
}

bool callWhenUp(BusKind bus, const std::string& destination, const std::string& path, const std::string& method,
                const std::vector<std::string>& arguments, std::chrono::milliseconds bound) {
    return waitUntil(
        [&] {
            try {
                callOnBus(bus, destination, path, method, arguments);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        },
        bound);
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

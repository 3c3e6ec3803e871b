#include "platform/host/ProcessName.hpp"

#include <errno.h>

#include <fstream>

namespace platform::host {

std::string currentProcessName() {
    std::ifstream stream("/proc/self/comm");
    std::string name;
    if (stream && std::getline(stream, name) && !name.empty()) return name;
    return program_invocation_short_name;
}

} // namespace platform::host

#include "media-key-tap/ProcessAliveness.hpp"

#include <fstream>
#include <iterator>
#include <string>

namespace KeyInterceptor {

std::optional<char> processStateFromStatLine(std::string_view line) {
    const auto close = line.rfind(')');
    if (close == std::string_view::npos || line.find('(') > close) return std::nullopt;
    // ") S ...": one space, then the state letter, then a space or the end.
    if (line.size() < close + 3 || line[close + 1] != ' ') return std::nullopt;
    const char state = line[close + 2];
    if (close + 3 < line.size() && line[close + 3] != ' ') return std::nullopt;
    return state;
}

bool isAliveState(char state) { return state == 'R' || state == 'S' || state == 'D' || state == 'I'; }

bool isProcessAlive(pid_t process) {
    if (process <= 0) return false;
    std::ifstream stat("/proc/" + std::to_string(process) + "/stat");
    if (!stat) return false;
    // The line is short; the command name is at most 64 bytes.
    std::string line;
    std::getline(stat, line);
    const auto state = processStateFromStatLine(line);
    return state && isAliveState(*state);
}

} // namespace KeyInterceptor

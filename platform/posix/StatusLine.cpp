#include "platform/posix/StatusLine.hpp"

#include "WexBase/UnfairLock.hpp"

#include <unistd.h>

#include <string>

namespace platform::posix {

void writeStatusLine(std::string_view program, std::string_view line) {
    static WexBase::UnfairLock lock;
    std::string text;
    text.reserve(program.size() + line.size() + 3);
    text.append(program).append(": ").append(line).push_back('\n');
    WexBase::UnfairLockGuard guard(lock);
    std::size_t written = 0;
    while (written < text.size()) {
        const auto count = ::write(STDERR_FILENO, text.data() + written, text.size() - written);
        if (count <= 0) return;
        written += static_cast<std::size_t>(count);
    }
}

} // namespace platform::posix

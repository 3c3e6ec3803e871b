#include "WexIMD/Source/Support/IMDDiagnostics.hpp"

#include <cerrno>
#include <cstdio>
#include <unistd.h>

namespace WexIMD {

void IMDWriteErrorDiagnostic(const char* file, int line, std::string_view message) {
    std::string_view name(file);
    if (const auto slash = name.rfind('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    IMDWriteDiagnostic(fmt::format("[ERROR] ({}:{}) {}\n", name, line, message));
}

void IMDWriteDiagnostic(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

bool IMDWriteAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

std::string IMDShortUDID(std::string_view udid) {
    constexpr std::size_t kShortLength = 16;
    return std::string(udid.size() > kShortLength ? udid.substr(udid.size() - kShortLength) : udid);
}

} // namespace WexIMD

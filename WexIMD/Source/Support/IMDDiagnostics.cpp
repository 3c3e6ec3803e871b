#include "WexIMD/Source/Support/IMDDiagnostics.hpp"

#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"

#include <cstdio>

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
    try {
        platform::posix::writeAllTo(descriptor, bytes);
        return true;
    } catch (const platform::posix::PosixError&) {
        return false;
    }
}

std::string IMDShortUDID(std::string_view udid) {
    constexpr std::size_t kShortLength = 16;
    return std::string(udid.size() > kShortLength ? udid.substr(udid.size() - kShortLength) : udid);
}

} // namespace WexIMD

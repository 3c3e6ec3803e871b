#include "WexFoundation/Host/HelperQuitMark.hpp"

#include "platform/paths/Paths.hpp"

#include <fstream>
#include <system_error>

namespace WexFoundation {

std::filesystem::path HelperQuitMark::file() { return platform::paths::runtimeDirectory() / "helper-quit-by-user"; }

bool HelperQuitMark::set() {
    const auto path = file();
    if (!platform::paths::ensureDirectory(path.parent_path())) return false;
    std::ofstream out(path, std::ios::trunc);
    return static_cast<bool>(out << "quit\n");
}

bool HelperQuitMark::isSet() {
    std::error_code error;
    return std::filesystem::exists(file(), error);
}

void HelperQuitMark::clear() {
    std::error_code error;
    std::filesystem::remove(file(), error);
}

} // namespace WexFoundation

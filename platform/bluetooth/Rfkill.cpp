#include "platform/bluetooth/Rfkill.hpp"

#include <fstream>
#include <string>

namespace platform::bluetooth {

namespace {

std::string firstLine(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

} // namespace

bool isBluetoothBlocked(const std::filesystem::path& root) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (firstLine(entry.path() / "type") != "bluetooth") continue;
        if (firstLine(entry.path() / "soft") == "1" || firstLine(entry.path() / "hard") == "1") return true;
    }
    return false;
}

} // namespace platform::bluetooth

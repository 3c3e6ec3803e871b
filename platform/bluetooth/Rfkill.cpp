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

RfkillBlock bluetoothRfkillBlock(const std::filesystem::path& root) {
    RfkillBlock block;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error)) {
        if (firstLine(entry.path() / "type") != "bluetooth") continue;
        block.soft = block.soft || firstLine(entry.path() / "soft") == "1";
        block.hard = block.hard || firstLine(entry.path() / "hard") == "1";
    }
    return block;
}

bool isBluetoothBlocked(const std::filesystem::path& root) {
    const auto block = bluetoothRfkillBlock(root);
    return block.soft || block.hard;
}

} // namespace platform::bluetooth

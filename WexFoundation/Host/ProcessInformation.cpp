#include "WexFoundation/Host/ProcessInformation.hpp"

#include "WexFoundation/LodoFoundation/UTF8.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace WexFoundation {

namespace {

// Kernel attribute files are small; more than this is not a model name.
constexpr std::size_t maximumAttributeSize = 4096;

std::vector<std::uint8_t> readAttribute(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(maximumAttributeSize);
    if (!file) return {};
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0)));
    return bytes;
}

bool cpuReportsHypervisor(const std::filesystem::path& cpuinfo) {
    std::ifstream file(cpuinfo);
    std::string line;
    while (std::getline(file, line)) {
        // x86 lists its features on "flags : ..." lines, one per processor; the first will do.
        if (!line.starts_with("flags")) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        std::istringstream flags(line.substr(colon + 1));
        return std::any_of(std::istream_iterator<std::string>(flags), std::istream_iterator<std::string>(),
                           [](const std::string& flag) { return flag == "hypervisor"; });
    }
    return false;
}

} // namespace

std::string ProcessInformation::deviceModel(const std::filesystem::path& root) {
    auto bytes = readAttribute(root / "sys/devices/virtual/dmi/id/product_name");
    bytes.erase(std::find(bytes.begin(), bytes.end(), 0), bytes.end());
    // The kernel ends the attribute with a line feed.
    if (!bytes.empty() && bytes.back() == '\n') bytes.pop_back();
    return LodoFoundation::repairingUTF8(bytes);
}

bool ProcessInformation::isVirtualMachine(const std::filesystem::path& root) {
    if (cpuReportsHypervisor(root / "proc/cpuinfo")) return true;
    const auto type = readAttribute(root / "sys/hypervisor/type");
    return std::any_of(type.begin(), type.end(), [](std::uint8_t byte) { return byte > ' '; });
}

} // namespace WexFoundation

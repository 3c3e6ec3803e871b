/*
 * Turns a device's sysfs folder into a HIDDevice and measures report descriptors. all() lists the
 * root and hands each folder name to read(), which goes through readFolder; there the uevent file
 * decides whether the device counts, since without a valid HID_ID it is left out. reportLayout
 * stands apart: it works on descriptor bytes alone, such as those readFolder stored.
 */
#include "platform/power/HIDDevices.hpp"

#include "platform/posix/TextFile.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>

namespace platform::power {

namespace {

template <typename T>
std::optional<T> hexadecimal(std::string_view text) {
    T value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // The whole text must be digits: "0x5" stops at the x and is refused, as is "10000" for a
    // 16-bit bus, which is out of range.
    if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

std::vector<std::filesystem::path> entries(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> paths;
    std::error_code error;
    // A missing folder yields no entries instead of an error, so a device without hidraw or
    // power_supply is still read. Sorting afterwards makes the result independent of directory
    // order.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) paths.push_back(entry.path());
    std::ranges::sort(paths);
    return paths;
}

} // namespace

bool parseHIDIdentity(std::string_view text, std::uint16_t& bus, std::uint32_t& vendor, std::uint32_t& product) {
    const auto first = text.find(':');
    if (first == std::string_view::npos) return false;
    const auto second = text.find(':', first + 1);
    if (second == std::string_view::npos) return false;
    const auto parsedBus = hexadecimal<std::uint16_t>(text.substr(0, first));
    // For "0005:0000054C:00000CE6" the colons are at 4 and 13, so the vendor is the 13 - 4 - 1 = 8
    // characters from 5. A third colon would end up in the product text and make it fail.
    const auto parsedVendor = hexadecimal<std::uint32_t>(text.substr(first + 1, second - first - 1));
    const auto parsedProduct = hexadecimal<std::uint32_t>(text.substr(second + 1));
    if (!parsedBus || !parsedVendor || !parsedProduct) return false;
    // The outputs are written only once all three parts have parsed, so a failure leaves the
    // caller's values as they were.
    bus = *parsedBus;
    vendor = *parsedVendor;
    product = *parsedProduct;
    return true;
}

std::optional<HIDDevice> HIDDevices::readFolder(const std::filesystem::path& folder, const std::filesystem::path& devRoot) {
    HIDDevice device;
    device.folder = folder;
    std::ifstream uevent(device.folder / "uevent");
    if (!uevent) return std::nullopt;
    bool identified = false;
    for (std::string line; std::getline(uevent, line);) {
        // Splitting at the first equals sign keeps later ones in the value, so a device name may
        // contain them.
        const auto equals = line.find('=');
        if (equals == std::string::npos) continue;
        const std::string_view key(line.data(), equals);
        const std::string_view value = std::string_view(line).substr(equals + 1);
        if (key == "HID_ID") identified = parseHIDIdentity(value, device.bus, device.vendor, device.product);
        if (key == "HID_NAME") device.name = value;
        if (key == "HID_UNIQ") device.uniq = value;
        if (key == "DRIVER") device.driver = value;
    }
    if (!identified) return std::nullopt;
    if (const auto nodes = entries(device.folder / "hidraw"); !nodes.empty()) device.hidraw = devRoot / nodes.front().filename();
    std::ifstream descriptor(device.folder / "report_descriptor", std::ios::binary);
    device.reportDescriptor.assign(std::istreambuf_iterator<char>(descriptor), std::istreambuf_iterator<char>());
    device.supplies = entries(device.folder / "power_supply");
    return device;
}

std::vector<HIDDevice> HIDDevices::all() const {
    std::vector<HIDDevice> devices;
    for (const auto& folder : entries(root_)) {
        if (auto device = read(folder.filename().string())) devices.push_back(std::move(*device));
    }
    return devices;
}

ReportLayout reportLayout(std::span<const std::uint8_t> descriptor) {
    ReportLayout layout;
    std::uint32_t reportSize = 0; // bits per field
    std::uint32_t reportCount = 0;
    std::uint8_t reportID = 0;
    std::map<std::uint8_t, std::uint64_t> inputBits; // per report id
    std::map<std::uint8_t, std::uint64_t> featureBits;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> stack; // Push/Pop of size and count
    std::size_t at = 0;
    while (at < descriptor.size()) {
        const std::uint8_t prefix = descriptor[at];
        if (prefix == 0xFE) { // long item: skip it
            if (at + 1 >= descriptor.size()) break;
            // A long item is prefix, length byte, tag byte, then data: with a length of 2 the walk
            // moves on by 5.
            at += 3 + descriptor[at + 1];
            continue;
        }
        // The low two bits give the data length, where 3 stands for four bytes: 0x95 carries one
        // byte, 0x96 two, 0x97 four.
        const std::size_t size = (prefix & 0x03) == 3 ? 4 : (prefix & 0x03);
        if (at + 1 + size > descriptor.size()) break;
        std::uint32_t value = 0;
        // Data is little-endian: the bytes F0 01 give 0xF0 + 0x100 = 496.
        for (std::size_t i = 0; i < size; ++i) value |= std::uint32_t{descriptor[at + 1 + i]} << (8 * i);
        // Masking off the length bits lets one case match a tag at every data length.
        switch (prefix & 0xFC) {
        case 0x74: reportSize = value; break;                  // Report Size
        case 0x94: reportCount = value; break;                 // Report Count
        case 0x84:                                             // Report ID
            reportID = static_cast<std::uint8_t>(value);
            layout.numbered = true;
            break;
        // Size and count stay in force until replaced, and fields add up per report id: 3 fields
        // of 1 bit, 1 of 5 and 3 of 8 make 32 bits. The product is widened first because two
        // 32-bit factors can exceed 32 bits.
        case 0x80: inputBits[reportID] += std::uint64_t{reportSize} * reportCount; break;   // Input
        case 0xB0: featureBits[reportID] += std::uint64_t{reportSize} * reportCount; break; // Feature
        case 0xA4: stack.emplace_back(reportSize, reportCount); break;                     // Push
        case 0xB4:                                                                          // Pop
            if (!stack.empty()) {
                std::tie(reportSize, reportCount) = stack.back();
                stack.pop_back();
            }
            break;
        default: break;
        }
        at += 1 + size;
    }
    // Rounds up to whole bytes, then adds the id byte: 33 bits take 5 bytes, or 6 when numbered.
    // This has to follow the walk, as a Report ID item anywhere in the descriptor affects every
    // size.
    const auto bytes = [&](std::uint64_t bits) { return static_cast<std::size_t>((bits + 7) / 8) + (layout.numbered ? 1 : 0); };
    for (const auto& [id, bits] : inputBits) layout.maxInputReportSize = std::max(layout.maxInputReportSize, bytes(bits));
    for (const auto& [id, bits] : featureBits) layout.featureReportSizes[id] = bytes(bits);
    return layout;
}

} // namespace platform::power

/*
 * Turns a device UID into address bytes, and puts transport and cache checks before that parse so
 * the UID is read only on a miss.
 */
#include "audio/Routes/AudioDeviceBluetoothAddress.hpp"

#include "audio/AudioDevice.hpp"
#include "audio/AudioObjectPool.hpp"
#include "audio/TransportType.hpp"

#include <charconv>

namespace WexAudio {

// Splits at dashes and converts each part: "0A-1B-2C-3D-4E-5F:output" is cut to the text before
// ":" and gives 10, 27, 44, 61, 78, 95. Without a colon the whole text is parsed.
std::optional<WexBase::Data> bluetoothAddressFromUID(std::string_view uid) {
    const auto head = uid.substr(0, uid.find(':'));
    WexBase::Data bytes;
    std::size_t start = 0;
    while (true) {
        const auto end = head.find('-', start);
        const auto part = head.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        unsigned value = 0;
        const auto* last = part.data() + part.size();
        const auto [stop, error] = std::from_chars(part.data(), last, value, 16);
        // from_chars takes no sign or prefix, so a part parses only as bare hexadecimal digits.
        if (part.empty() || error != std::errc() || stop != last || value > 0xFF) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(value));
        // Leaves at the seventh byte, so an overlong text is not parsed to its end.
        if (bytes.size() > 6) return std::nullopt;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (bytes.size() != 6) return std::nullopt;
    return bytes;
}

std::optional<WexBase::Data> bluetoothAddress(const AudioDevice& device) {
    const auto transport = device.transportType();
    // An unreadable transport equals neither case, so it also ends here.
    if (transport != TransportType::bluetooth && transport != TransportType::bluetoothLE) return std::nullopt;
    auto& cache = device.pool().bluetoothAddressCache();
    if (auto cached = cache.address(device.id())) return cached;
    const auto uid = device.uid();
    if (!uid) return std::nullopt;
    auto bytes = bluetoothAddressFromUID(*uid);
    if (bytes) cache.store(device.id(), *bytes);
    return bytes;
}

} // namespace WexAudio

#include "stats/Records/AddressLSB.hpp"

namespace WexStats {

std::optional<std::int64_t> int64FromAddressLSB(const WexBase::Data& bytes) {
    if (bytes.empty() || bytes.size() > 7) return std::nullopt;
    std::int64_t value = 0;
    for (const std::uint8_t byte : bytes) value = (value << 8) | byte;
    return value;
}

WexBase::Data addressLSBData(std::int64_t value, std::size_t byteCount) {
    WexBase::Data bytes;
    for (std::int64_t rest = value; rest > 0; rest >>= 8) bytes.insert(bytes.begin(), static_cast<std::uint8_t>(rest & 0xFF));
    if (bytes.size() < byteCount) bytes.insert(bytes.begin(), byteCount - bytes.size(), 0);
    return bytes;
}

} // namespace WexStats

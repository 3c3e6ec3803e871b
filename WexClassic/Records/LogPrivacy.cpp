#include "WexClassic/Records/LogPrivacy.hpp"

#include <fmt/format.h>

namespace WexClassic {

std::string privateAddress(const WexBase::Data& address) {
    if (address.size() < 2) return "…";
    return fmt::format("…:{:02x}:{:02x}", address[address.size() - 2], address[address.size() - 1]);
}

std::string privateSerialNumber(std::string_view serialNumber) {
    if (serialNumber.size() <= 8) return "<redacted>";
    return fmt::format("…{}", serialNumber.substr(serialNumber.size() - 4));
}

} // namespace WexClassic

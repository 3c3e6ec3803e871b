#include "WexFoundation/Host/ShortMobileDeviceUDID.hpp"

namespace WexFoundation {

std::string shortMobileDeviceUDID(const std::string& udid) {
    // Count characters, not bytes: step back over UTF-8 continuation bytes.
    std::size_t start = udid.size();
    for (int characters = 0; start > 0 && characters < 16; ++characters) {
        do {
            --start;
        } while (start > 0 && (static_cast<unsigned char>(udid[start]) & 0xC0) == 0x80);
    }
    return udid.substr(start);
}

} // namespace WexFoundation

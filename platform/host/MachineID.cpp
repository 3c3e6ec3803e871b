#include "platform/host/MachineID.hpp"

#include <cstdio>
#include <cstring>

#if WEXLO_HAVE_SYSTEMD
#include <systemd/sd-id128.h>
#endif

namespace platform::host {

std::optional<std::string> appSpecificMachineID(const std::array<std::uint8_t, 16>& applicationID) {
#if WEXLO_HAVE_SYSTEMD
    sd_id128_t application;
    std::memcpy(application.bytes, applicationID.data(), applicationID.size());
    sd_id128_t id;
    if (sd_id128_get_machine_app_specific(application, &id) < 0) return std::nullopt;
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", id.bytes[0],
                  id.bytes[1], id.bytes[2], id.bytes[3], id.bytes[4], id.bytes[5], id.bytes[6], id.bytes[7], id.bytes[8],
                  id.bytes[9], id.bytes[10], id.bytes[11], id.bytes[12], id.bytes[13], id.bytes[14], id.bytes[15]);
    return std::string(text);
#else
    (void)applicationID;
    return std::nullopt;
#endif
}

} // namespace platform::host

/*
 * Recognises a device object path by stripping the adapter prefix, the adapter number and the
 * device marker in turn, then checking what remains.
 */
#include "platform/bluetooth/classic/ClassicPeerBackend.hpp"

namespace platform::bluetooth::classic {

bool isDevicePath(std::string_view path) {
    constexpr std::string_view prefix = "/org/bluez/hci";
    if (path.substr(0, prefix.size()) != prefix) return false;
    path.remove_prefix(prefix.size());
    std::size_t digits = 0;
    while (digits < path.size() && path[digits] >= '0' && path[digits] <= '9') ++digits;
    if (digits == 0) return false;
    path.remove_prefix(digits);
    constexpr std::string_view device = "/dev_";
    if (path.substr(0, device.size()) != device) return false;
    path.remove_prefix(device.size());
    // A further slash means an object below the device: /org/bluez/hci0/dev_AA/x leaves "AA/x" and
    // is refused.
    return !path.empty() && path.find('/') == std::string_view::npos;
}

} // namespace platform::bluetooth::classic

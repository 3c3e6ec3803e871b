#pragma once

// The one check of a UDID that the mobile-device service hands us (device
// lists, companion items, event lines) before it becomes a server argument,
// a defaults key or log text: 20 to 40 characters, each a hexadecimal digit
// or a dash. Anything else (a text starting "--" would read as a server
// option) is refused.

#include <string_view>

namespace WexIMDClient {

bool isValidMobileDeviceUDID(std::string_view udid);

} // namespace WexIMDClient

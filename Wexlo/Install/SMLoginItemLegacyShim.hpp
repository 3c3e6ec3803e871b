#pragma once

// The switch of the old login-item kind of helper registration. No build
// for this system ever registered the helper that way, so switching it is a
// logged no-op that answers true (accepted).

#include <string>

namespace Wexlo {

struct SMLoginItemLegacyShim {
    static bool setEnabled(bool enabled, const std::string& identifier);
};

} // namespace Wexlo

#pragma once

// Constants of the user-interface framework.

#include <string>

namespace WexUI {

struct WexUIConstants {
    // The log subsystem of the framework: "<vendor prefix>.WexUI".
    static const std::string& subsystemName();
};

} // namespace WexUI

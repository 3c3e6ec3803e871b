#pragma once

#include <string>

namespace WexClassic {

// The log subsystem of the classic framework and the classic service:
// "<vendor prefix>.Wexlo.WexClassic".
const std::string& subsystemName();

} // namespace WexClassic

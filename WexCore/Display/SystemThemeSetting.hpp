#pragma once

// The desktop's current theme through the brightness client: whether it can
// be read and written, reading it (0 light, 1 dark, anything else none) and
// writing it. Nothing is kept: every read asks the desktop.

#include "WexCore/Display/SystemTheme.hpp"

#include <optional>

namespace WexCore {

class WCCoreBrightnessClient;

// Each asks the client given.
bool systemThemeIsSupported(const WCCoreBrightnessClient& client);
std::optional<SystemTheme> currentSystemTheme(const WCCoreBrightnessClient& client);
// Writing none does nothing.
void setCurrentSystemTheme(std::optional<SystemTheme> theme, const WCCoreBrightnessClient& client);

} // namespace WexCore

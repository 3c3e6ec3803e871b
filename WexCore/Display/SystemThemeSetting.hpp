#pragma once

// The desktop's current theme through the brightness client: whether it can
// be read and written, reading it (0 light, 1 dark, anything else none) and
// writing it. Nothing is kept: every read asks the desktop.

#include "WexCore/Display/SystemTheme.hpp"

#include <optional>

namespace WexCore {

class WCCoreBrightnessClient;

// Each takes the client to ask; none: the shared one.
bool systemThemeIsSupported(const WCCoreBrightnessClient* client = nullptr);
std::optional<SystemTheme> currentSystemTheme(const WCCoreBrightnessClient* client = nullptr);
// Writing none does nothing.
void setCurrentSystemTheme(std::optional<SystemTheme> theme, const WCCoreBrightnessClient* client = nullptr);

} // namespace WexCore

/*
 * Translates between the client's raw theme number and SystemTheme; both directions go straight to
 * the client.
 */
#include "WexCore/Display/SystemThemeSetting.hpp"

#include "WexCore/Display/WCCoreBrightnessClient.hpp"

namespace WexCore {

bool systemThemeIsSupported(const WCCoreBrightnessClient& client) { return client.hasThemeFunctions(); }

std::optional<SystemTheme> currentSystemTheme(const WCCoreBrightnessClient& client) {
    const auto raw = client.theme();
    if (!raw) return std::nullopt;
    // A raw 1 gives dark; a raw 2 matches no case and gives none, like a failed read.
    return WexFoundation::fromRawValue<SystemTheme>(*raw);
}

void setCurrentSystemTheme(std::optional<SystemTheme> theme, const WCCoreBrightnessClient& client) {
    if (!theme) return;
    client.setTheme(static_cast<std::int64_t>(*theme));
}

} // namespace WexCore

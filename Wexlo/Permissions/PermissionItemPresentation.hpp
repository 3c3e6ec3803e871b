#pragma once

// What a permission row shows for a status: the trailing control, the status
// symbol and its colour, the banner with its message, second line and
// settings button. Qt-free, so the rules are tested as a table; the row's
// QML only lays them out.

#include "Wexlo/Permissions/PermissionStatus.hpp"

#include <optional>
#include <string>

namespace Wexlo {

struct PermissionItemPresentation {
    enum class Control {
        // The first read has not finished: nothing.
        none,
        // Undecided: the grant switch.
        grantSwitch,
        // Decided: the switch, disabled and transparent, under the symbol.
        symbol,
    };
    // The status colour: the symbol's and the tint of the row's fill and line.
    enum class Tint { quaternary, red, green, accent };

    Control control = Control::none;
    // "checkmark", "xmark", "questionmark" (each in a filled circle); "" none.
    std::string symbol{};
    Tint tint = Tint::quaternary;
    bool showsBanner = false;
    std::string bannerMessage{};
    // For a failure with a recovery suggestion.
    std::optional<std::string> bannerDetail{};
    // Whether the status asks for the settings button; the row shows it only
    // where a settings page can be opened.
    bool showsSettingsButton = false;

    static PermissionItemPresentation make(const PermissionStatus& status, bool initialStatusFetched);

    friend bool operator==(const PermissionItemPresentation&, const PermissionItemPresentation&) = default;
};

} // namespace Wexlo

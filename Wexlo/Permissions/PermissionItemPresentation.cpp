/*
 * Maps a permission status to the fields a row displays, starting from the defaults and filling in
 * only what the case needs. An undetermined status returns early, and its control depends on
 * whether the first read has finished. Each other case shows a symbol, with a banner unless the
 * status is authorized.
 */
#include "Wexlo/Permissions/PermissionItemPresentation.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

namespace Wexlo {

PermissionItemPresentation PermissionItemPresentation::make(const PermissionStatus& status, bool initialStatusFetched) {
    PermissionItemPresentation presentation;
    // Returning here keeps symbol, tint and banner at their defaults, which is why the visitor
    // below has no branch for Undetermined.
    if (status.isUndetermined()) {
        presentation.control = initialStatusFetched ? Control::grantSwitch : Control::none;
        return presentation;
    }
    presentation.control = Control::symbol;
    presentation.showsBanner = !status.isAuthorized();
    std::visit(
        [&](const auto& value) {
            using Case = std::decay_t<decltype(value)>;
            // The test has to be made at compile time: value.error and value.message exist only in
            // their own cases, so a plain if would not compile.
            if constexpr (std::is_same_v<Case, PermissionStatus::Authorized>) {
                presentation.symbol = "checkmark";
                presentation.tint = Tint::green;
            } else if constexpr (std::is_same_v<Case, PermissionStatus::Failure>) {
                presentation.symbol = "xmark";
                presentation.tint = Tint::red;
                presentation.bannerMessage = value.error.failureReason();
                presentation.bannerDetail = value.error.recoverySuggestion();
            } else if constexpr (std::is_same_v<Case, PermissionStatus::Custom>) {
                presentation.symbol = "questionmark";
                presentation.tint = Tint::accent;
                presentation.bannerMessage = value.message;
                // The status itself chooses here: Custom with false gives a banner without a
                // button, whereas Denied and Restricted set the flag regardless.
                presentation.showsSettingsButton = value.showSystemSettingsButton;
            } else if constexpr (std::is_same_v<Case, PermissionStatus::Denied>) {
                presentation.symbol = "xmark";
                presentation.tint = Tint::red;
                presentation.bannerMessage = WexloStrings::loc_PermissionItemStatusDeniedMessage();
                presentation.showsSettingsButton = true;
            } else if constexpr (std::is_same_v<Case, PermissionStatus::Restricted>) {
                presentation.symbol = "xmark";
                presentation.tint = Tint::red;
                presentation.bannerMessage = WexloStrings::loc_PermissionItemStatusRestrictedMessage();
                presentation.showsSettingsButton = true;
            }
        },
        status.value());
    return presentation;
}

} // namespace Wexlo

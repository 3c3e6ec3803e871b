/*
 * Picks the localized overlay texts and converts them from UTF-8 strings to QString. Title and
 * message branch on the same test, so a reason gets a matching pair.
 */
#include "Wexlo/HelperOverlay/HelperOverlayTexts.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace Wexlo {

QString helperOverlayPrimaryButtonTitle(HelperOverlayReason reason) {
    using Strings = WexFoundation::LocalizedStrings;
    // Any value other than connectionFailed gets the enable title, which a newly added reason
    // would also receive.
    return QString::fromStdString(reason == HelperOverlayReason::connectionFailed ? Strings::loc_EnableWexloHelperTryAgainTitle()
                                                                                  : Strings::loc_EnableWexloHelperTitle());
}

QString helperOverlayMessage(HelperOverlayReason reason) {
    using Strings = WexFoundation::LocalizedStrings;
    // Keep this condition in step with the title's.
    return QString::fromStdString(reason == HelperOverlayReason::connectionFailed ? Strings::loc_EnableWexloHelperTryAgainMessage()
                                                                                  : Strings::loc_EnableWexloHelperMessage());
}

QString helperOverlaySystemSettingsButtonTitle() {
    return QString::fromStdString(
        WexFoundation::LocalizedStrings::HELPER_INSTALL_PERMISSION_REQUIRED_OPEN_SYSTEM_SETTINGS_BUTTON());
}

} // namespace Wexlo

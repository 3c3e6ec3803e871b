/*
 * Looks up the localized message when the error is made, not beforehand.
 */
#include "Wexlo/Install/InstallError.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace Wexlo {

InstallError InstallError::installFailed() { return InstallError(WexFoundation::LocalizedStrings::loc_InstallFailedMessage()); }

} // namespace Wexlo

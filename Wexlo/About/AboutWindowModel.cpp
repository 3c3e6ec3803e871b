/*
 * Fills the card's texts from the localized wordmark and the build's constants, and joins version
 * and build through a localized format. The format receives the version first, then the build
 * number.
 */
#include "Wexlo/About/AboutWindowModel.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include "wexlo/BuildSettings.hpp"

namespace Wexlo {

AboutWindowModel AboutWindowModel::fromBuildSettings() {
    return {WexFoundation::LocalizedStrings::WEXLO_WORDMARK(), wexlo::build::shortVersion, wexlo::build::buildNumber,
            wexlo::build::copyright};
}

std::string AboutWindowModel::versionLine() const {
    return WexFoundation::FormatString::format(WexloStrings::loc_AboutWindowVersionFormat(), version, build);
}

} // namespace Wexlo

#pragma once

// Why the onboarding window is shown. The raw value is also the reason's
// text; creation from text accepts exactly the four raw values (letter case
// included).
//
//   firstLaunch     this major version's onboarding was never finished
//   hasSaidGoodbye  the synced flag of that name is set
//   forced          WMForceOnboarding is on
//   betaTest        the settings application's "launch onboarding" action

#include <optional>
#include <string>
#include <string_view>

namespace Wexlo {

enum class AppOnboardingLaunchReason { firstLaunch, hasSaidGoodbye, forced, betaTest };

std::string rawValue(AppOnboardingLaunchReason reason);
std::optional<AppOnboardingLaunchReason> launchReasonFromRawValue(std::string_view raw);

} // namespace Wexlo

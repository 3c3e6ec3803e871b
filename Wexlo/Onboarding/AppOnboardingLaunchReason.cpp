/*
 * Converts launch reasons to and from text through one table, so both directions agree.
 */
#include "Wexlo/Onboarding/AppOnboardingLaunchReason.hpp"

#include <array>
#include <utility>

namespace Wexlo {

namespace {

// Keep the size equal to the rows: a spare element would be firstLaunch with empty text, and empty
// input would then parse as firstLaunch.
constexpr std::array<std::pair<AppOnboardingLaunchReason, std::string_view>, 4> kLaunchReasonRawValues{{
    {AppOnboardingLaunchReason::firstLaunch, "firstLaunch"},
    {AppOnboardingLaunchReason::hasSaidGoodbye, "hasSaidGoodbye"},
    {AppOnboardingLaunchReason::forced, "forced"},
    {AppOnboardingLaunchReason::betaTest, "betaTest"},
}};

} // namespace

std::string rawValue(AppOnboardingLaunchReason reason) {
    for (const auto& [candidate, raw] : kLaunchReasonRawValues) {
        if (candidate == reason) return std::string(raw);
    }
    // Reached for a value without a row.
    return {};
}

std::optional<AppOnboardingLaunchReason> launchReasonFromRawValue(std::string_view raw) {
    for (const auto& [reason, candidate] : kLaunchReasonRawValues) {
        if (candidate == raw) return reason;
    }
    return std::nullopt;
}

} // namespace Wexlo

/*
 * Builds the configuration failure and turns each kind of failure into one line of log text.
 */
#include "WexUI/HostSwap/HostSwapPairingTransportFailure.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace WexUI {

HostSwapPairingTransportFailure HostSwapPairingTransportFailure::invalidConfiguration(std::vector<std::string> missingEntries) {
    if (missingEntries.empty()) missingEntries.emplace_back("<unknown>");
    return {InvalidConfiguration{std::move(missingEntries)}};
}

std::string HostSwapPairingTransportFailure::description() const {
    if (as<LocalNetworkUnavailable>()) return "localNetworkUnavailable";
    if (const auto* invalid = as<InvalidConfiguration>())
        return fmt::format("invalidConfiguration({})", fmt::join(invalid->missingEntries, ", "));
    // The other two cases have returned by now, so as() cannot give null here. The configuration
    // case above prints entries "a" and "b" as "invalidConfiguration(a, b)".
    return fmt::format("discoveryFailed({})", as<DiscoveryFailed>()->errorText);
}

} // namespace WexUI

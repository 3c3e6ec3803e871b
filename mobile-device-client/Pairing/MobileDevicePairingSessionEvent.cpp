#include "mobile-device-client/Pairing/MobileDevicePairingSessionEvent.hpp"

#include "WexFoundation/LodoFoundation/ArchiveError.hpp"

#include <array>

namespace WexIMDClient {

CompanionPairingError::CompanionPairingError(Case errorCase, std::exception_ptr underlying)
    : case_(errorCase), underlying_(std::move(underlying)) {}

CompanionPairingError CompanionPairingError::other(std::exception_ptr error) {
    return CompanionPairingError(Case::other, std::move(error));
}
CompanionPairingError CompanionPairingError::notFound() { return CompanionPairingError(Case::notFound, nullptr); }
CompanionPairingError CompanionPairingError::notPairedYet() { return CompanionPairingError(Case::notPairedYet, nullptr); }

std::string CompanionPairingError::errorDescription() const {
    switch (case_) {
    case Case::notFound: return "Companion not found after successful fetch.";
    case Case::notPairedYet: return "Companion not paired yet.";
    case Case::other: break;
    }
    return LodoFoundation::describe(underlying_);
}

const std::exception_ptr& MobileDevicePairingSessionWarning::error() const {
    return std::visit([](const auto& warning) -> const std::exception_ptr& { return warning.error; }, value);
}

std::string MobileDevicePairingSessionWarning::description() const {
    const char* lead = std::holds_alternative<FailedToEnableWiFiConnection>(value) ? "Failed to enable WiFi connection: "
                                                                                   : "Failed to pair companion: ";
    return lead + LodoFoundation::describe(error());
}

std::string_view MobileDevicePairingSessionEvent::caseName() const {
    static constexpr std::array<std::string_view, 8> names = {
        "waitingForDialogResponse", "denied", "locked", "disconnected", "enablingWiFiConnection",
        "pairingCompanion",         "paired", "failure"};
    return names[ordinal()];
}

} // namespace WexIMDClient

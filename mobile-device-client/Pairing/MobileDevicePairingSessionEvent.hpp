#pragma once

// What a pairing session reports: the events of one run, the problems that
// do not stop pairing (warnings), and the error of a companion that could
// not be read. Events compare and hash by their case alone (payloads are not
// compared); so do warnings.

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "WexFoundation/Base.hpp"

#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace WexIMDClient {

// A companion (Watch) of the paired device that could not be read.
class CompanionPairingError : public WexFoundation::Error {
public:
    enum class Case { other, notFound, notPairedYet };

    static CompanionPairingError other(std::exception_ptr error);
    static CompanionPairingError notFound();
    static CompanionPairingError notPairedYet();

    Case errorCase() const { return case_; }
    // The wrapped error of `other`; null otherwise.
    const std::exception_ptr& underlyingError() const { return underlying_; }
    // "Companion not found after successful fetch.", "Companion not paired
    // yet.", or the wrapped error's description (LodoFoundation::describe).
    std::string errorDescription() const override;
    std::string description() const { return errorDescription(); }

private:
    CompanionPairingError(Case errorCase, std::exception_ptr underlying);
    Case case_;
    std::exception_ptr underlying_;
};

struct MobileDevicePairingSessionWarning {
    struct FailedToEnableWiFiConnection {
        std::exception_ptr error;
    };
    struct FailedToPairCompanion {
        std::exception_ptr error;
    };
    std::variant<FailedToEnableWiFiConnection, FailedToPairCompanion> value;

    static MobileDevicePairingSessionWarning failedToEnableWiFiConnection(std::exception_ptr error) {
        return {FailedToEnableWiFiConnection{std::move(error)}};
    }
    static MobileDevicePairingSessionWarning failedToPairCompanion(std::exception_ptr error) {
        return {FailedToPairCompanion{std::move(error)}};
    }

    const std::exception_ptr& error() const;
    // "Failed to enable WiFi connection: " or "Failed to pair companion: ",
    // then the error's description (LodoFoundation::describe).
    std::string description() const;

    friend bool operator==(const MobileDevicePairingSessionWarning& a, const MobileDevicePairingSessionWarning& b) {
        return a.value.index() == b.value.index();
    }
};

struct MobileDevicePairingSessionEvent {
    struct WaitingForDialogResponse {};
    struct Denied {};
    struct Locked {};
    struct Disconnected {};
    struct EnablingWiFiConnection {};
    struct PairingCompanion {};
    struct Paired {
        MobileDevice device;
        std::vector<MobileDevice> companions;
        std::vector<MobileDevicePairingSessionWarning> warnings;
    };
    struct Failure {
        std::exception_ptr error;
    };
    // In declaration order: the index is the case's ordinal.
    std::variant<WaitingForDialogResponse, Denied, Locked, Disconnected, EnablingWiFiConnection, PairingCompanion,
                 Paired, Failure>
        value;

    std::size_t ordinal() const { return value.index(); }
    template <class Case>
    const Case* get() const {
        return std::get_if<Case>(&value);
    }
    // The case name ("waitingForDialogResponse" ...).
    std::string_view caseName() const;

    friend bool operator==(const MobileDevicePairingSessionEvent& a, const MobileDevicePairingSessionEvent& b) {
        return a.ordinal() == b.ordinal();
    }
};

} // namespace WexIMDClient

template <>
struct std::hash<WexIMDClient::MobileDevicePairingSessionEvent> {
    std::size_t operator()(const WexIMDClient::MobileDevicePairingSessionEvent& event) const noexcept {
        return std::hash<std::size_t>()(event.ordinal());
    }
};

template <>
struct std::hash<WexIMDClient::MobileDevicePairingSessionWarning> {
    std::size_t operator()(const WexIMDClient::MobileDevicePairingSessionWarning& warning) const noexcept {
        return std::hash<std::size_t>()(warning.value.index());
    }
};

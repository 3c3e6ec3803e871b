#pragma once

// Where one Host Swap transfer stands: 18 cases in a fixed order (the order
// feeds the hash), five with a payload (two errors, two PIN codes and the
// number a numeric comparison asks the user to confirm). A plain value. Its
// description never shows a PIN or that number ("<redacted>" stands in
// their place).
//
//   ModernHostSwapTransferState state{ModernHostSwapTransferState::LocalDevicePINCodeEntry{"1234"}};
//   state.description();   // "localDevicePINCodeEntry(<redacted>)"

#include "WexCore/HostSwap/HostSwapTransferOperationError.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <variant>

namespace WexCore {

class ModernHostSwapTransferState {
public:
    // A case without payload; the number is its position.
    template <int Position>
    struct Plain {
        friend bool operator==(Plain, Plain) = default;
    };
    struct ErrorPayload {
        HostSwapTransferOperationError error;
        friend bool operator==(const ErrorPayload&, const ErrorPayload&) = default;
    };
    struct PINPayload {
        std::string pin;
        friend bool operator==(const PINPayload&, const PINPayload&) = default;
    };
    template <int Position, class Payload>
    struct WithPayload : Payload {
        friend bool operator==(const WithPayload&, const WithPayload&) = default;
    };

    using WaitingForRemoteHost = Plain<0>;
    using WaitingForRemoteHostDeviceReleaseRequest = Plain<1>;
    using RemoteHostRejectedTransfer = WithPayload<2, ErrorPayload>;
    using RemoteHostReleasingDevice = Plain<3>;
    using RemoteHostFailedToReleaseDevice = Plain<4>;
    using RemoteHostAcquiredDevice = Plain<5>;
    using RemoteHostFailedToAcquireDevice = Plain<6>;
    using LocalDeviceReleasing = Plain<7>;
    using LocalDeviceReleased = Plain<8>;
    using LocalDeviceReleaseFailed = Plain<9>;
    using LocalDeviceAcquiring = Plain<10>;
    using LocalDeviceAcquired = Plain<11>;
    using LocalDeviceAcquisitionFailed = Plain<12>;
    using Failed = WithPayload<13, ErrorPayload>;
    using Cancelled = Plain<14>;
    using LocalDevicePINCodeEntry = WithPayload<15, PINPayload>;
    using RemoteDevicePINCodeEntry = WithPayload<16, PINPayload>;
    // This computer's pairing asks the user whether the headset's number
    // (six digits, in `pin`) is the one shown; the answer goes to the
    // operation (HostSwapTransferOperation::answerNumericComparison).
    using LocalDeviceNumericComparison = WithPayload<17, PINPayload>;

    using Value = std::variant<WaitingForRemoteHost, WaitingForRemoteHostDeviceReleaseRequest, RemoteHostRejectedTransfer,
                               RemoteHostReleasingDevice, RemoteHostFailedToReleaseDevice, RemoteHostAcquiredDevice,
                               RemoteHostFailedToAcquireDevice, LocalDeviceReleasing, LocalDeviceReleased,
                               LocalDeviceReleaseFailed, LocalDeviceAcquiring, LocalDeviceAcquired,
                               LocalDeviceAcquisitionFailed, Failed, Cancelled, LocalDevicePINCodeEntry,
                               RemoteDevicePINCodeEntry, LocalDeviceNumericComparison>;

    ModernHostSwapTransferState() = default;
    template <class Case>
        requires std::is_constructible_v<Value, Case>
    ModernHostSwapTransferState(Case value) : value_(std::move(value)) {}

    const Value& value() const { return value_; }
    // The case's position, 0 to 17.
    std::size_t position() const { return value_.index(); }
    template <class Case>
    bool is() const { return std::holds_alternative<Case>(value_); }

    // The log form: the case name, "waitingForRemoteHostDeviceAcquisitionRequest"
    // for case 1, "failed(<low-level error name>)", "localDevicePINCodeEntry(<redacted>)".
    std::string description() const;
    std::string debugDescription() const { return description(); }

    // The user-facing text; an absent parentName reads as the generic
    // computer name. actionHUD picks the short form.
    std::string localizedDescription(const std::string& peripheralName, const std::optional<std::string>& parentName,
                                     bool actionHUD) const;

    friend bool operator==(const ModernHostSwapTransferState&, const ModernHostSwapTransferState&) = default;

private:
    Value value_;
};

} // namespace WexCore

// The position, then the payload: the error's three inputs, or the PIN or number text.
template <>
struct std::hash<WexCore::ModernHostSwapTransferState> {
    std::size_t operator()(const WexCore::ModernHostSwapTransferState& state) const;
};

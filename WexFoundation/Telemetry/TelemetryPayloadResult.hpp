#pragma once

// What a trusted signal becomes for the user's privacy class: either denied
// (nothing is sent), with the reason, or allowed with the flat payload of
// string values to send (possibly empty).
//
//   description(): "allowed", or "denied by " + the reason's description:
//   "user privacy class classE" / "empty values".

#include "WexFoundation/Telemetry/TelemetryPrivacyClass.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace WexFoundation {

using TelemetryPayload = std::map<std::string, std::string>;

class TelemetryPayloadResult {
public:
    class DeniedReason {
    public:
        // The signal needs a higher class than the user's; carries the user's class.
        struct PrivacyClass {
            TelemetryPrivacyClass userClass;
            friend bool operator==(const PrivacyClass&, const PrivacyClass&) = default;
        };
        // Every value was dropped and the signal does not allow an empty payload.
        struct Empty {
            friend bool operator==(const Empty&, const Empty&) = default;
        };

        static DeniedReason privacyClass(TelemetryPrivacyClass userClass) { return DeniedReason(PrivacyClass{userClass}); }
        static DeniedReason empty() { return DeniedReason(Empty{}); }

        // The user's class of a privacyClass reason, else absent.
        std::optional<TelemetryPrivacyClass> userClass() const;
        bool isEmpty() const { return std::holds_alternative<Empty>(value_); }
        std::string description() const;

        const std::variant<PrivacyClass, Empty>& value() const { return value_; }
        friend bool operator==(const DeniedReason&, const DeniedReason&) = default;

    private:
        explicit DeniedReason(std::variant<PrivacyClass, Empty> value) : value_(value) {}
        std::variant<PrivacyClass, Empty> value_;
    };

    struct Denied {
        DeniedReason reason;
        friend bool operator==(const Denied&, const Denied&) = default;
    };
    struct Allowed {
        TelemetryPayload payload;
        friend bool operator==(const Allowed&, const Allowed&) = default;
    };

    static TelemetryPayloadResult denied(DeniedReason reason) { return TelemetryPayloadResult(Denied{reason}); }
    static TelemetryPayloadResult allowed(TelemetryPayload payload) {
        return TelemetryPayloadResult(Allowed{std::move(payload)});
    }

    bool isAllowed() const { return std::holds_alternative<Allowed>(value_); }
    // The dictionary of an allowed result; absent when denied.
    std::optional<TelemetryPayload> payload() const;
    // The reason of a denied result; absent when allowed.
    std::optional<DeniedReason> deniedReason() const;
    std::string description() const;

    const std::variant<Denied, Allowed>& value() const { return value_; }
    friend bool operator==(const TelemetryPayloadResult&, const TelemetryPayloadResult&) = default;

private:
    explicit TelemetryPayloadResult(std::variant<Denied, Allowed> value) : value_(std::move(value)) {}
    std::variant<Denied, Allowed> value_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::TelemetryPayloadResult::DeniedReason> {
    std::size_t operator()(const WexFoundation::TelemetryPayloadResult::DeniedReason& reason) const noexcept;
};

template <>
struct std::hash<WexFoundation::TelemetryPayloadResult> {
    std::size_t operator()(const WexFoundation::TelemetryPayloadResult& result) const noexcept;
};

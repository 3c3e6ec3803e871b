#pragma once

// The consent signals the telemetry manager sends when the user opts in or
// out; they pass only in the settings application, where consent changes.
//
//   "Analytics Opt In"   minimum classD, one value "optin" = "1" of classB
//   "Analytics Opt Out"  minimum classE, one value "optout" = "1" of classE

#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/Telemetry/TrustedTelemetrySignal.hpp"

#include <string>

namespace WexFoundation {

class AnalyticsOptInTelemetrySignal final : public TrustedTelemetrySignal {
public:
    class TrueValue final : public TrustedTelemetryValue {
    public:
        TrueValue(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}
        TelemetryPrivacyClass privacyClass() const override { return TelemetryPrivacyClass::classB; }
        std::string key() const override { return key_; }
        std::string value() const override { return value_; }

    private:
        std::string key_;
        std::string value_;
    };

    // Carries "optin" = "1".
    explicit AnalyticsOptInTelemetrySignal(const ProcessRoles& roles = ProcessRoles::current());

    std::string name() const override { return "Analytics Opt In"; }
    bool isAllowedFromCurrentProcess() const override { return inSettingsApp_; }

private:
    bool inSettingsApp_;
};

class AnalyticsOptOutTelemetrySignal final : public TrustedTelemetrySignal {
public:
    class TrueValue final : public TrustedTelemetryValue {
    public:
        TrueValue(std::string key, std::string value) : key_(std::move(key)), value_(std::move(value)) {}
        TelemetryPrivacyClass privacyClass() const override { return TelemetryPrivacyClass::classE; }
        std::string key() const override { return key_; }
        std::string value() const override { return value_; }

    private:
        std::string key_;
        std::string value_;
    };

    // Carries "optout" = "1".
    explicit AnalyticsOptOutTelemetrySignal(const ProcessRoles& roles = ProcessRoles::current());

    TelemetryPrivacyClass minimumPrivacyClass() const override { return TelemetryPrivacyClass::classE; }
    std::string name() const override { return "Analytics Opt Out"; }
    bool isAllowedFromCurrentProcess() const override { return inSettingsApp_; }

private:
    bool inSettingsApp_;
};

} // namespace WexFoundation

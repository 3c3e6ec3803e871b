#pragma once

// The trusted values that describe one device in the device signals, each
// one text sent verbatim:
//
//   type                            key          class
//   TelemetryDeviceKindValue        "kind"       classC
//   TelemetryDeviceModelValue       "model"      classB
//   TelemetryDeviceProductIDValue   "productID"  classC
//   TelemetryDeviceVendorValue      "vendor"     classC
//   TelemetryDeviceCategoryValue    "category"   classC

#include "WexFoundation/Telemetry/TrustedTelemetryValue.hpp"

#include <string>

namespace WexFoundation {

// A value that holds its text; the subclass gives key and class.
class TelemetryTextValue : public TrustedTelemetryValue {
public:
    explicit TelemetryTextValue(std::string value) : value_(std::move(value)) {}
    std::string value() const final { return value_; }

private:
    std::string value_;
};

class TelemetryDeviceKindValue final : public TelemetryTextValue {
public:
    using TelemetryTextValue::TelemetryTextValue;
    TelemetryPrivacyClass privacyClass() const override { return TelemetryPrivacyClass::classC; }
    std::string key() const override { return "kind"; }
};

class TelemetryDeviceModelValue final : public TelemetryTextValue {
public:
    using TelemetryTextValue::TelemetryTextValue;
    TelemetryPrivacyClass privacyClass() const override { return TelemetryPrivacyClass::classB; }
    std::string key() const override { return "model"; }
};

class TelemetryDeviceProductIDValue final : public TelemetryTextValue {
public:
    using TelemetryTextValue::TelemetryTextValue;
    TelemetryPrivacyClass privacyClass() const override { return TelemetryPrivacyClass::classC; }
    std::string key() const override { return "productID"; }
};

class TelemetryDeviceVendorValue final : public TelemetryTextValue {
public:
    using TelemetryTextValue::TelemetryTextValue;
    TelemetryPrivacyClass privacyClass() const override { return TelemetryPrivacyClass::classC; }
    std::string key() const override { return "vendor"; }
};

class TelemetryDeviceCategoryValue final : public TelemetryTextValue {
public:
    using TelemetryTextValue::TelemetryTextValue;
    TelemetryPrivacyClass privacyClass() const override { return TelemetryPrivacyClass::classC; }
    std::string key() const override { return "category"; }
};

} // namespace WexFoundation

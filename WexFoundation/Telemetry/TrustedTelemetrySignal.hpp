#pragma once

// One usage event: a name and values, each under its key. Before it leaves
// the process a signal turns itself into a payload for the user's class
// (generatePayload): refused as a whole when the user's class is below the
// signal's minimum, else the values the class admits, as a flat dictionary of
// strings.
//
// A concrete signal names itself and may raise its minimum class (default
// classD), refuse the current process (default: allowed) or refuse to be sent
// empty (default: allowed).
//
//   struct CaseEngagementSignal final : TrustedTelemetrySignal {
//       std::string name() const override { return "Case Engagement"; }
//   };
//   CaseEngagementSignal signal;
//   signal.insert(std::make_shared<TelemetryDeviceModelValue>("Device1,1"));
//   signal.generatePayload(TelemetryPrivacyClass::classB);   // allowed {"model": "Device1,1"}

#include "WexFoundation/Telemetry/TelemetryPayloadResult.hpp"
#include "WexFoundation/Telemetry/TrustedTelemetryValue.hpp"

#include <map>
#include <string>
#include <vector>

namespace WexFoundation {

class TrustedTelemetrySignal {
public:
    using Values = std::map<std::string, TrustedTelemetryValuePtr>;

    virtual ~TrustedTelemetrySignal() = default;

    // The lowest user class that admits the signal at all.
    virtual TelemetryPrivacyClass minimumPrivacyClass() const { return TelemetryPrivacyClass::classD; }
    virtual std::string name() const = 0;
    // False: the telemetry manager drops the signal in this process.
    virtual bool isAllowedFromCurrentProcess() const { return true; }
    // Whether the signal is still sent when every value was dropped.
    virtual bool allowsEmptyPayload() const { return true; }

    const Values& values() const { return values_; }
    void setValues(Values values) { values_ = std::move(values); }

    // Stores the value under its own key, replacing what was stored there.
    // A null value is ignored.
    void insert(TrustedTelemetryValuePtr value);
    // Inserts each in order: of two values with one key, the later stays.
    void insert(const std::vector<TrustedTelemetryValuePtr>& values);

    TelemetryPayloadResult generatePayload(TelemetryPrivacyClass privacyClass) const;

protected:
    TrustedTelemetrySignal() = default;
    TrustedTelemetrySignal(const TrustedTelemetrySignal&) = default;
    TrustedTelemetrySignal& operator=(const TrustedTelemetrySignal&) = default;

private:
    Values values_;
};

} // namespace WexFoundation

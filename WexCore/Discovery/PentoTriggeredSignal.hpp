#pragma once

// The telemetry signal "Pento Triggered": one case-engagement trigger as
// six banded values (PentoTelemetryValue). Needs classB; sent only from
// the helper application; may be sent empty.
//
//   auto signal = makePentoTelemetryParameters(trigger);
//   telemetry.send(signal);

#include "WexCore/Discovery/ZorPodsCaseEngagementDetector.hpp"

#include "WexFoundation/Telemetry/TrustedTelemetrySignal.hpp"

#include <string>

namespace WexCore {

class PentoTriggeredSignal final : public WexFoundation::TrustedTelemetrySignal {
public:
    PentoTriggeredSignal() = default;
    PentoTriggeredSignal(const PentoTriggeredSignal&) = default;
    PentoTriggeredSignal& operator=(const PentoTriggeredSignal&) = default;

    WexFoundation::TelemetryPrivacyClass minimumPrivacyClass() const override {
        return WexFoundation::TelemetryPrivacyClass::classB;
    }
    std::string name() const override { return "Pento Triggered"; }
    bool isAllowedFromCurrentProcess() const override;
    bool allowsEmptyPayload() const override { return true; }
};

// The signal of one trigger: heuristic version, product, bud, battery band,
// time from the first alone observation to the trigger, observation count.
// No side effect, no failure. (The device scanner offers it as its static
// makePentoTelemetryParameters.)
PentoTriggeredSignal makePentoTelemetryParameters(const ZorPodsCaseEngagementDetector::Trigger& trigger);

} // namespace WexCore

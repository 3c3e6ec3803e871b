#include "WexCore/Discovery/PentoTriggeredSignal.hpp"

#include "WexCore/Discovery/PentoTelemetryValue.hpp"

#include "WexFoundation/Host/WexloProcess.hpp"

#include <memory>

namespace WexCore {

bool PentoTriggeredSignal::isAllowedFromCurrentProcess() const { return WexFoundation::isRunningInWexloHelper(); }

PentoTriggeredSignal makePentoTelemetryParameters(const ZorPodsCaseEngagementDetector::Trigger& trigger) {
    using Value = PentoTelemetryValue;
    PentoTriggeredSignal signal;
    signal.insert({
        std::make_shared<Value>(Value::HeuristicVersion{}),
        std::make_shared<Value>(Value::ProductID{trigger.productID}),
        std::make_shared<Value>(Value::Side{trigger.bud}),
        std::make_shared<Value>(Value::BatteryRange{trigger.batteryPercentage}),
        std::make_shared<Value>(Value::ConfirmationDuration{trigger.detectedAt - trigger.firstObservedAloneAt}),
        std::make_shared<Value>(Value::ObservationCount{trigger.observationCount}),
    });
    return signal;
}

} // namespace WexCore

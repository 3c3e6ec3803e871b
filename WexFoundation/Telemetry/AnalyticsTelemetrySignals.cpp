#include "WexFoundation/Telemetry/AnalyticsTelemetrySignals.hpp"

#include <memory>

namespace WexFoundation {

AnalyticsOptInTelemetrySignal::AnalyticsOptInTelemetrySignal(const ProcessRoles& roles)
    : inSettingsApp_(roles.wexloSettingsApp) {
    insert(std::make_shared<TrueValue>("optin", "1"));
}

AnalyticsOptOutTelemetrySignal::AnalyticsOptOutTelemetrySignal(const ProcessRoles& roles)
    : inSettingsApp_(roles.wexloSettingsApp) {
    insert(std::make_shared<TrueValue>("optout", "1"));
}

} // namespace WexFoundation

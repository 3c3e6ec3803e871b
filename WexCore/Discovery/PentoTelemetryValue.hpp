#pragma once

// One value of the case-engagement telemetry signal. Raw numbers never
// leave the process: battery, confirmation time and observation count are
// sent as coarse bands. Every case is classB.
//
//   case                   key                     text
//   ProductID              "productID"             decimal ("8206")
//   Side                   "side"                  "L" / "R"
//   BatteryRange           "batteryRange"          "0-9" … "90-99", "100" (above 100 as 100)
//   ConfirmationDuration   "confirmationDuration"  "under20s", "20-29s", "30-59s", "60sOrMore"
//   ObservationCount       "observationCount"      "under5", "5-19", "20-99", "100OrMore"
//   HeuristicVersion       "heuristicVersion"      the detector's heuristic version ("1")

#include "WexCore/Discovery/ZorPodsCaseEngagementDetector.hpp"

#include "WexFoundation/Telemetry/TrustedTelemetryValue.hpp"

#include <cstdint>
#include <string>
#include <variant>

namespace WexCore {

class PentoTelemetryValue final : public WexFoundation::TrustedTelemetryValue {
public:
    struct ProductID {
        std::uint16_t productID;
    };
    struct Side {
        ZorPodsCaseEngagementDetector::Bud bud;
    };
    struct BatteryRange {
        std::uint8_t percentage;
    };
    struct ConfirmationDuration {
        double seconds;
    };
    struct ObservationCount {
        std::int64_t count;
    };
    struct HeuristicVersion {};
    using Case = std::variant<ProductID, Side, BatteryRange, ConfirmationDuration, ObservationCount, HeuristicVersion>;

    explicit PentoTelemetryValue(Case value) : value_(value) {}

    const Case& kase() const { return value_; }

    WexFoundation::TelemetryPrivacyClass privacyClass() const override {
        return WexFoundation::TelemetryPrivacyClass::classB;
    }
    std::string key() const override;
    std::string value() const override;

private:
    Case value_;
};

} // namespace WexCore

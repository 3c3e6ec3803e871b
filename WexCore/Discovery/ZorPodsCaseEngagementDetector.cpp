#include "WexCore/Discovery/ZorPodsCaseEngagementDetector.hpp"

#include "WexCore/Discovery/ProximityConversions.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

namespace WexCore {

using WexFoundation::HeadsetStatus;

namespace {

constexpr std::uint8_t kCaseEngagementLevelLimit = 100;

void requireCaseEngagementSetting(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "ZorPodsCaseEngagementDetector::Configuration: %s\n", what);
    std::abort();
}

ZorPodsCaseEngagementDetector::Bud otherBud(ZorPodsCaseEngagementDetector::Bud bud) {
    using Bud = ZorPodsCaseEngagementDetector::Bud;
    return bud == Bud::left ? Bud::right : Bud::left;
}

} // namespace

// The fields of one usable advertisement that the steps read.
struct ZorPodsCaseEngagementDetector::Reading {
    WexFoundation::ppairmfg payload;
    HeadsetStatus status;
    Bud primaryBud;
    std::uint8_t primaryLevel;
    bool isPrimaryCharging;
    std::uint8_t secondaryLevel;
    bool isSecondaryCharging;

    std::uint8_t statusByte() const { return payload.status(); }
    bool bothBudsReported() const { return payload.isSecondaryBudAvailable(); }
    // Status bit 6: set with charging evidence taken in the case.
    bool caseBit() const { return payload.isChargingCaseAvailable(); }
};

ZorPodsCaseEngagementDetector::Configuration::Configuration(double confirmationDuration,
                                                            std::int64_t minimumObservations,
                                                            double maximumObservationGap,
                                                            double chargingEvidenceLifetime,
                                                            std::uint8_t chargedBatteryThreshold)
    : confirmationDuration_(confirmationDuration), minimumObservations_(minimumObservations),
      maximumObservationGap_(maximumObservationGap), chargingEvidenceLifetime_(chargingEvidenceLifetime),
      chargedBatteryThreshold_(chargedBatteryThreshold) {
    requireCaseEngagementSetting(chargedBatteryThreshold >= 1 && chargedBatteryThreshold <= 100,
                                 "chargedBatteryThreshold must be 1 to 100");
    requireCaseEngagementSetting(std::isfinite(confirmationDuration) && confirmationDuration > 0,
                                 "confirmationDuration must be finite and above 0");
    requireCaseEngagementSetting(minimumObservations >= 2, "minimumObservations must be at least 2");
    requireCaseEngagementSetting(std::isfinite(maximumObservationGap) && maximumObservationGap > 0,
                                 "maximumObservationGap must be finite and above 0");
    requireCaseEngagementSetting(std::isfinite(chargingEvidenceLifetime) &&
                                     chargingEvidenceLifetime >= confirmationDuration,
                                 "chargingEvidenceLifetime must be finite and not below confirmationDuration");
}

ZorPodsCaseEngagementDetector::ZorPodsCaseEngagementDetector(Configuration configuration,
                                                             HeadsetPropertiesLookup headsetProperties)
    : configuration_(configuration), headsetProperties_(std::move(headsetProperties)) {}

void ZorPodsCaseEngagementDetector::reset() {
    candidate_.reset();
    lastTimestamp_.reset();
    productID_.reset();
    reportedBud_.reset();
}

std::optional<ZorPodsCaseEngagementDetector::Trigger> ZorPodsCaseEngagementDetector::process(
    const WexBase::Data& manufacturerData, double timestamp) {
    const auto advertisement = ProximityPairingAdvertisement::decode(manufacturerData);
    return process(advertisement ? &*advertisement : nullptr, timestamp);
}

std::optional<ZorPodsCaseEngagementDetector::Trigger> ZorPodsCaseEngagementDetector::process(
    const ProximityPairingAdvertisement& advertisement, double timestamp) {
    return process(&advertisement, timestamp);
}

std::optional<ZorPodsCaseEngagementDetector::Trigger> ZorPodsCaseEngagementDetector::process(
    const ProximityPairingAdvertisement* advertisement, double timestamp) {
    if (!std::isfinite(timestamp)) return std::nullopt;
    if (lastTimestamp_) {
        if (timestamp < *lastTimestamp_) return std::nullopt;
        if (timestamp - *lastTimestamp_ > configuration_.maximumObservationGap()) candidate_.reset();
    }
    lastTimestamp_ = timestamp;

    // Payload bytes 0 to 11 hold everything the heuristic reads.
    if (advertisement == nullptr || !advertisement->has(ProximityPayloadLayout::budLevels) ||
        advertisement->record.state() != 1) {
        candidate_.reset();
        return std::nullopt;
    }
    const auto& payload = advertisement->record;

    const std::uint16_t productID = payload.pid();
    const auto properties = headsetProperties_ ? headsetProperties_(productID) : nullptr;
    if (!properties || !properties->supportsPento) {
        candidate_.reset();
        return std::nullopt;
    }
    if (productID_ != productID) {
        candidate_.reset();
        productID_ = productID;
        reportedBud_.reset();
    }

    const Reading reading{
        .payload = payload,
        .status = headsetStatus(payload),
        .primaryBud = payload.isLeftBudPrimary() ? Bud::left : Bud::right,
        .primaryLevel = payload.primaryBatteryLevel(),
        .isPrimaryCharging = payload.primaryBatteryStatus() != 0,
        .secondaryLevel = payload.secondaryBatteryLevel(),
        .isSecondaryCharging = payload.secondaryBatteryStatus() != 0,
    };
    const HeadsetStatus worn = HeadsetStatus::outOfBoxMode | HeadsetStatus::primaryInEar | HeadsetStatus::secondaryInEar;
    if (!reading.status.isDisjoint(worn) || (payload.audioState() & 0x03) != 0) {
        candidate_.reset();
        reportedBud_.reset();
        return std::nullopt;
    }

    // Re-arm a reported bud once it is back on charge or full.
    const std::uint8_t charged = configuration_.chargedBatteryThreshold();
    if (reportedBud_) {
        const bool primaryBack = *reportedBud_ == reading.primaryBud && reading.primaryLevel <= kCaseEngagementLevelLimit &&
                                 (reading.isPrimaryCharging || reading.primaryLevel >= charged);
        const bool secondaryBack = *reportedBud_ == otherBud(reading.primaryBud) && reading.bothBudsReported() &&
                                   reading.secondaryLevel <= kCaseEngagementLevelLimit &&
                                   (reading.isSecondaryCharging || reading.secondaryLevel >= charged);
        if (primaryBack || secondaryBack) reportedBud_.reset();
    }

    if (reading.primaryLevel > kCaseEngagementLevelLimit) {
        candidate_.reset();
        return std::nullopt;
    }
    return reading.bothBudsReported() ? takeChargingEvidence(reading, timestamp)
                                      : takeAloneObservation(reading, timestamp);
}

std::optional<ZorPodsCaseEngagementDetector::Trigger> ZorPodsCaseEngagementDetector::takeChargingEvidence(
    const Reading& reading, double timestamp) {
    if (reading.secondaryLevel > kCaseEngagementLevelLimit || reading.isPrimaryCharging == reading.isSecondaryCharging) {
        candidate_.reset();
        return std::nullopt;
    }
    const Bud chargingBud = reading.isPrimaryCharging ? reading.primaryBud : otherBud(reading.primaryBud);
    const std::uint8_t chargingLevel = reading.isPrimaryCharging ? reading.primaryLevel : reading.secondaryLevel;
    if (chargingLevel >= configuration_.chargedBatteryThreshold()) {
        candidate_.reset();
        return std::nullopt;
    }
    if (!candidate_ || candidate_->bud != chargingBud) {
        candidate_.reset();
        if (!reading.caseBit()) return std::nullopt;
        candidate_ = Candidate{.bud = chargingBud};
    }
    candidate_->lastChargingEvidenceAt = timestamp;
    candidate_->firstObservedAloneAt.reset();
    candidate_->lastObservedAloneAt.reset();
    candidate_->observationCount = 0;
    if (reading.caseBit()) {
        const std::uint8_t lid = reading.payload.caseState1();
        candidate_->observedClosedCase = lid == 0 || lid >= 8;
    }
    return std::nullopt;
}

std::optional<ZorPodsCaseEngagementDetector::Trigger> ZorPodsCaseEngagementDetector::takeAloneObservation(
    const Reading& reading, double timestamp) {
    const bool continuesSequence =
        candidate_ && candidate_->observedClosedCase &&
        timestamp - candidate_->lastChargingEvidenceAt <= configuration_.chargingEvidenceLifetime() &&
        candidate_->bud == reading.primaryBud && !reading.isPrimaryCharging &&
        reading.primaryLevel < configuration_.chargedBatteryThreshold() && !reading.caseBit() &&
        !reading.status.contains(HeadsetStatus::primaryInCase);
    if (!continuesSequence) {
        candidate_.reset();
        return std::nullopt;
    }

    Candidate& candidate = *candidate_;
    if (!candidate.firstObservedAloneAt) candidate.firstObservedAloneAt = timestamp;
    if (candidate.lastObservedAloneAt != timestamp) {
        candidate.lastObservedAloneAt = timestamp;
        if (candidate.observationCount < std::numeric_limits<std::int64_t>::max()) ++candidate.observationCount;
    }
    if (timestamp - *candidate.firstObservedAloneAt < configuration_.confirmationDuration() ||
        candidate.observationCount < configuration_.minimumObservations()) {
        return std::nullopt;
    }
    if (reportedBud_ == candidate.bud) return std::nullopt;

    reportedBud_ = candidate.bud;
    return Trigger{
        .bud = candidate.bud,
        .productID = *productID_,
        .batteryPercentage = reading.primaryLevel,
        .firstObservedAloneAt = *candidate.firstObservedAloneAt,
        .detectedAt = timestamp,
        .observationCount = candidate.observationCount,
    };
}

} // namespace WexCore

#pragma once

// Recognises, in the proximity-pairing advertisements of one headset, a bud
// that was charging in its closed case and shortly afterwards advertises
// alone (out of the case, out of the ear, not charging) long and often
// enough. The confirming advertisement returns a Trigger, once per bud until
// that bud is seen charging or full again.
//
// GUARANTEES
// - A plain value: no thread, timer or lock of its own; all time comes from
//   the timestamps given to process() (the scanner passes the system uptime).
//   Callers serialise access (the scanner holds its case-engagement lock).
// - Its state is of fixed size, whatever it is fed.
// - Unusable advertisements return nothing: an out-of-order or non-finite
//   timestamp changes nothing; anything else that breaks the sequence
//   (unparsable, short, wrong state byte, unsupported product, a bud in an
//   ear ...) drops the suspected bud.
// - The battery levels are read from payload bytes 10 and 11 (7-bit level,
//   bit 7 charging), so the bytes passed in must carry them in the clear.
//
//   ZorPodsCaseEngagementDetector detector({20, 3, 10, 60, 100}, lookup);
//   if (auto trigger = detector.process(manufacturerData, uptime)) report(*trigger);

#include "WexCore/Discovery/ProximityPairingAdvertisement.hpp"

#include "WexFoundation/Knowledge/HeadsetProperties.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace WexCore {

class ZorPodsCaseEngagementDetector {
public:
    // Identifies this heuristic in telemetry.
    static constexpr int heuristicVersion = 1;

    enum class Bud { left, right };

    // The thresholds. Values outside their ranges are a programming error and
    // stop the process: chargedBatteryThreshold 1…100; confirmationDuration,
    // maximumObservationGap finite and above 0; minimumObservations at least
    // 2; chargingEvidenceLifetime finite and not below confirmationDuration.
    class Configuration {
    public:
        Configuration(double confirmationDuration, std::int64_t minimumObservations, double maximumObservationGap,
                      double chargingEvidenceLifetime, std::uint8_t chargedBatteryThreshold);

        // Seconds a bud must have been seen alone before a trigger.
        double confirmationDuration() const { return confirmationDuration_; }
        // Distinct alone observations needed for a trigger.
        std::int64_t minimumObservations() const { return minimumObservations_; }
        // A longer pause between two advertisements drops the suspected bud.
        double maximumObservationGap() const { return maximumObservationGap_; }
        // Seconds the charging-in-a-closed-case evidence stays valid.
        double chargingEvidenceLifetime() const { return chargingEvidenceLifetime_; }
        // A bud at or above this percentage counts as charged.
        std::uint8_t chargedBatteryThreshold() const { return chargedBatteryThreshold_; }

        friend bool operator==(const Configuration&, const Configuration&) = default;

    private:
        double confirmationDuration_;
        std::int64_t minimumObservations_;
        double maximumObservationGap_;
        double chargingEvidenceLifetime_;
        std::uint8_t chargedBatteryThreshold_;
    };

    struct Trigger {
        Bud bud = Bud::left;
        std::uint16_t productID = 0;
        // 0…100.
        std::uint8_t batteryPercentage = 0;
        double firstObservedAloneAt = 0;
        // The timestamp of the advertisement that confirmed.
        double detectedAt = 0;
        std::int64_t observationCount = 0;

        friend bool operator==(const Trigger&, const Trigger&) = default;
    };

    // What a product supports (null when unknown), shared rather than copied:
    // it is asked for every advertisement. Called from whichever thread runs
    // process().
    using HeadsetPropertiesLookup =
        std::function<std::shared_ptr<const WexFoundation::HeadsetProperties>(std::int64_t)>;

    ZorPodsCaseEngagementDetector(Configuration configuration, HeadsetPropertiesLookup headsetProperties);

    const Configuration& configuration() const { return configuration_; }

    // Back to the state of a new detector; the configuration stays.
    void reset();

    // Takes one advertisement in: its manufacturer data (company identifier
    // first) and its timestamp in seconds. Returns the trigger this
    // advertisement confirms, if any.
    std::optional<Trigger> process(const WexBase::Data& manufacturerData, double timestamp);
    // The same for an advertisement the central manager decoded.
    std::optional<Trigger> process(const ProximityPairingAdvertisement& advertisement, double timestamp);

private:
    // None: manufacturer data that was no proximity-pairing payload.
    std::optional<Trigger> process(const ProximityPairingAdvertisement* advertisement, double timestamp);

    struct Candidate {
        Bud bud = Bud::left;
        double lastChargingEvidenceAt = 0;
        bool observedClosedCase = false;
        std::optional<double> firstObservedAloneAt{};
        std::optional<double> lastObservedAloneAt{};
        std::int64_t observationCount = 0;
    };
    struct Reading;

    std::optional<Trigger> takeChargingEvidence(const Reading& reading, double timestamp);
    std::optional<Trigger> takeAloneObservation(const Reading& reading, double timestamp);

    Configuration configuration_;
    HeadsetPropertiesLookup headsetProperties_;
    std::optional<Candidate> candidate_{};
    std::optional<double> lastTimestamp_{};
    std::optional<std::uint16_t> productID_{};
    std::optional<Bud> reportedBud_{};
};

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::ZorPodsCaseEngagementDetector::Bud> {
    using Bud = WexCore::ZorPodsCaseEngagementDetector::Bud;
    static constexpr std::string_view typeName = "Bud";
    static constexpr EnumCase<Bud, std::string_view> cases[] = {{Bud::left, "left", "left"},
                                                                {Bud::right, "right", "right"}};
};

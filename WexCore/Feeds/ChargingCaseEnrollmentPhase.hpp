#pragma once

// The steps of a charging-case enrollment as the user goes through them:
// idle, starting, openCase, placeBudsInCase, closeCase, then finished with
// the enrolled case or failed with a message for the user. Equality compares
// the case and, for finished and failed, the payload; hashing follows it.
//
//   auto phase = ChargingCaseEnrollmentPhase::failed("Sorry ...");
//   phase.description();   // "failed (Sorry ...)"

#include "WexFoundation/Device/SmartChargingCase.hpp"

#include <cstddef>
#include <string>
#include <variant>

namespace WexCore {

struct ChargingCaseEnrollmentPhase {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Starting {
        friend bool operator==(const Starting&, const Starting&) = default;
    };
    struct OpenCase {
        friend bool operator==(const OpenCase&, const OpenCase&) = default;
    };
    struct PlaceBudsInCase {
        friend bool operator==(const PlaceBudsInCase&, const PlaceBudsInCase&) = default;
    };
    struct CloseCase {
        friend bool operator==(const CloseCase&, const CloseCase&) = default;
    };
    struct Finished {
        WexFoundation::SmartChargingCase chargingCase;
        friend bool operator==(const Finished&, const Finished&) = default;
    };
    struct Failed {
        std::string message;
        friend bool operator==(const Failed&, const Failed&) = default;
    };
    using Value = std::variant<Idle, Starting, OpenCase, PlaceBudsInCase, CloseCase, Finished, Failed>;

    Value value{Idle{}};

    static ChargingCaseEnrollmentPhase idle() { return {Idle{}}; }
    static ChargingCaseEnrollmentPhase starting() { return {Starting{}}; }
    static ChargingCaseEnrollmentPhase openCase() { return {OpenCase{}}; }
    static ChargingCaseEnrollmentPhase placeBudsInCase() { return {PlaceBudsInCase{}}; }
    static ChargingCaseEnrollmentPhase closeCase() { return {CloseCase{}}; }
    static ChargingCaseEnrollmentPhase finished(WexFoundation::SmartChargingCase chargingCase) {
        return {Finished{std::move(chargingCase)}};
    }
    static ChargingCaseEnrollmentPhase failed(std::string message) { return {Failed{std::move(message)}}; }

    template <class Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }

    // "idle", "starting", "openCase", "placeBudsInCase", "closeCase",
    // "finished (<case description>)", "failed (<message>)".
    std::string description() const;

    friend bool operator==(const ChargingCaseEnrollmentPhase&, const ChargingCaseEnrollmentPhase&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::ChargingCaseEnrollmentPhase> {
    std::size_t operator()(const WexCore::ChargingCaseEnrollmentPhase& phase) const noexcept;
};

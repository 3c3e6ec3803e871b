/*
 * Renders an enrollment phase as text and hashes it, both driven by the alternative that the
 * variant holds.
 */
#include "WexCore/Feeds/ChargingCaseEnrollmentPhase.hpp"

#include "WexFoundation/Records/Hasher.hpp"

namespace WexCore {

std::string ChargingCaseEnrollmentPhase::description() const {
    // One overload for each alternative: std::visit does not compile if a new alternative is added
    // without one.
    struct Describe {
        std::string operator()(const Idle&) const { return "idle"; }
        std::string operator()(const Starting&) const { return "starting"; }
        std::string operator()(const OpenCase&) const { return "openCase"; }
        std::string operator()(const PlaceBudsInCase&) const { return "placeBudsInCase"; }
        std::string operator()(const CloseCase&) const { return "closeCase"; }
        std::string operator()(const Finished& finished) const {
            return "finished (" + finished.chargingCase.description() + ")";
        }
        std::string operator()(const Failed& failed) const { return "failed (" + failed.message + ")"; }
    };
    return std::visit(Describe{}, value);
}

} // namespace WexCore

std::size_t std::hash<WexCore::ChargingCaseEnrollmentPhase>::operator()(
    const WexCore::ChargingCaseEnrollmentPhase& phase) const noexcept {
    using Phase = WexCore::ChargingCaseEnrollmentPhase;
    WexFoundation::Hasher hasher;
    // The index tells apart the phases without a payload, such as idle and starting. The payloads
    // compared by operator== are added below, so equal phases hash alike; a new alternative with a
    // payload needs its own line here, and the compiler will not ask for it.
    hasher.combine(phase.value.index());
    if (const auto* finished = std::get_if<Phase::Finished>(&phase.value)) hasher.combine(finished->chargingCase);
    if (const auto* failed = std::get_if<Phase::Failed>(&phase.value)) hasher.combine(failed->message);
    return hasher.finalize();
}

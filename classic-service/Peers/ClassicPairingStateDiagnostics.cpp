/*
 * Each report is compared with the state stored under the peer's identifier and replaces it when
 * different, all under one lock, so two concurrent reports of the same new state cannot both count
 * as a change.
 */
#include "classic-service/Peers/ClassicPairingStateDiagnostics.hpp"

#include "WexClassic/Subsystem.hpp"

namespace ClassicPeerAgent {

bool ClassicPairingStateDiagnostics::recordPairingState(std::int64_t pairingState, std::int64_t connectionState,
                                                        bool isPaired, const std::string& identifier) {
    const State state{pairingState, connectionState, isPaired};
    const bool changed = states_.withLock([&](auto& states) {
        const auto [entry, inserted] = states.try_emplace(identifier, state);
        // A peer's first report counts as a change, even when its state is all zeros.
        if (!inserted && entry->second == state) return false;
        entry->second = state;
        return true;
    });
#ifndef NDEBUG
    // The line is written after the locked step, from the caller's own arguments.
    if (changed) {
        static const auto log = WexClassic::classicServerLog().prefixed("PairingState");
        log.log("Pairing state of " + identifier + ": pairing " + std::to_string(pairingState) + ", connection " +
                std::to_string(connectionState) + ", paired " + (isPaired ? "yes" : "no"));
    }
#endif
    return changed;
}

} // namespace ClassicPeerAgent

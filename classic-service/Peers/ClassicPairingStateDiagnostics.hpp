#pragma once

// The last pairing state seen of each peer, for diagnosis: the peer record
// builder reports every record it makes; a state that differs from the one
// stored replaces it and, in debug builds, writes one line to the service's
// disk log ("PairingState"). Any thread may call; one lock guards the table,
// which the process's runtime owns and which is never pruned.
//
//   auto diagnostics = std::make_shared<ClassicPairingStateDiagnostics>();
//   diagnostics->recordPairingState(1, 2, true, identifier);

#include "WexFoundation/Concurrency/ThreadSafe.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace ClassicPeerAgent {

class ClassicPairingStateDiagnostics {
public:
    struct State {
        std::int64_t pairingState = 0;
        std::int64_t connectionState = 0;
        bool isPaired = false;
        friend bool operator==(const State&, const State&) = default;
    };

    // True when the state differs from the one stored (it is stored then).
    bool recordPairingState(std::int64_t pairingState, std::int64_t connectionState, bool isPaired,
                            const std::string& identifier);

private:
    WexFoundation::ThreadSafe<std::map<std::string, State>> states_;
};

} // namespace ClassicPeerAgent

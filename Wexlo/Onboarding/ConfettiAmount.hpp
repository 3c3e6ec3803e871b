#pragma once

// How densely the confetti is thrown: the birth rate written to both
// emitter cells. QML passes the case's position (0 small ... 3 overkill).

namespace Wexlo {

enum class ConfettiAmount { small, regular, large, overkill };

constexpr double birthRate(ConfettiAmount amount) {
    switch (amount) {
    case ConfettiAmount::small: return 500;
    case ConfettiAmount::regular: return 1500;
    case ConfettiAmount::large: return 2500;
    case ConfettiAmount::overkill: return 5000;
    }
    return 0;
}

} // namespace Wexlo

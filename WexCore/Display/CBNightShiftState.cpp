/*
 * Renders a raw night light record as one line of text for display; the schedule, sun support and
 * flags are left out.
 */
#include "WexCore/Display/CBNightShiftState.hpp"

namespace WexCore {

std::string NightShiftModeToString(CBNightShiftMode mode) {
    switch (mode) {
    case 0: return "Manual";
    case 1: return "Sun";
    case 2: return "Scheduled";
    default: return "Unknown";
    }
}

std::string NightShiftStateToString(const CBNightShiftState& state) {
    return std::string("🟠 User Enabled: ") + (state.isUserEnabled ? "1" : "0") +
           ", Enabled: " + (state.isEnabled ? "1" : "0") + ", Mode: " + NightShiftModeToString(state.mode);
}

} // namespace WexCore

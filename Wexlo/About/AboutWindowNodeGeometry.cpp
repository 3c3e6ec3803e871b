/*
 * Pure functions that place, size and animate the nodes: they keep no state, so equal arguments
 * give equal frames.
 */
#include "Wexlo/About/AboutWindowNodeGeometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Wexlo::AboutWindowNodeGeometry {

double baseDistance(std::int64_t index) { return std::ceil(static_cast<double>(index) / 12) * 50; }

double baseDiameter(const AboutWindowNode& node) {
    if (node.isHeroNode) return kHeroDiameter;
    // RSSI -80 gives 0.2 + 0.3 = 0.5, hence a diameter of 35.
    const double factor = (static_cast<double>(node.rssi) + 100) / 100 + 0.3;
    return factor < 1 ? kHeroDiameter * factor : kHeroDiameter;
}

double angle(std::int64_t index) {
    const double degrees = std::fmod(static_cast<double>(index) * kNodeAngleIncrement, 360);
    // fmod keeps the sign of its dividend: index -1 gives -24, brought back to 336.
    return degrees < 0 ? degrees + 360 : degrees;
}

PoseRotation poseRotation(const WexCore::RMQuaternion& pose, double maxAngleX, double maxAngleY) {
    return {.aboutVertical = static_cast<double>(pose.z) * maxAngleY, .aboutHorizontal = static_cast<double>(pose.y) * maxAngleX};
}

double easeInOut(double progress) {
    const double clamped = std::clamp(progress, 0.0, 1.0);
    return 0.5 - 0.5 * std::cos(std::numbers::pi * clamped);
}

double breathing(double from, double to, double elapsed, double period, double delay) {
    const double phase = (elapsed - delay) / period;
    // Written as a negation so that a NaN phase also yields `from`.
    if (!(phase > 0)) return from;
    const double cycle = std::floor(phase);
    const double within = easeInOut(phase - cycle);
    // Odd cycles run backwards: from 1 to 1.4, period 3, no delay, elapsed 4 is cycle 1 with
    // within 0.25, so 1 + 0.4 × 0.75 = 1.3.
    const bool returning = std::fmod(cycle, 2) != 0;
    return from + (to - from) * (returning ? 1 - within : within);
}

double spinAngle(double elapsed) {
    const double turns = elapsed / kSpinPeriod;
    return (turns - std::floor(turns)) * 360;
}

} // namespace Wexlo::AboutWindowNodeGeometry

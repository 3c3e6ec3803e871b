#pragma once

// Where and how large the live picture draws a node, and how its endless
// animations move, as functions of the node and the elapsed time. Lengths
// in logical pixels, angles in degrees, times in seconds. y grows
// downward: before its turn a node stands right of and above the centre.

#include "Wexlo/About/AboutWindowNode.hpp"

#include "WexCore/Feeds/RMQuaternion.hpp"

#include <cstdint>

namespace Wexlo::AboutWindowNodeGeometry {

inline constexpr double kNodeAngleIncrement = 24;
inline constexpr double kExpansionAmount = 1.4;
inline constexpr double kHeroDiameter = 70;
// The breathing of size and distance: period of one way, delay per index.
inline constexpr double kDiameterPeriod = 3, kDiameterDelayPerIndex = 0.3;
inline constexpr double kDistancePeriod = 4, kDistanceDelayPerIndex = 0.5;
// One full turn of the whole picture.
inline constexpr double kSpinPeriod = 10;
// The scale a node grows from and shrinks to.
inline constexpr double kVanishedScale = 0.00001;

// ceil(index / 12) × 50: 0 for index 0, 50 for 1 to 12, 100 for 13 to 24 ...
double baseDistance(std::int64_t index);
// 70 for the hero; else 70 × f with f = (rssi + 100) / 100 + 0.3, at most 70.
// RSSI 127 (the radio's "not available") thus gives the largest.
double baseDiameter(const AboutWindowNode& node);
// index × 24, in [0, 360).
double angle(std::int64_t index);

// The turns a head pose gives the picture: z × maxY about the vertical
// axis, y × maxX about the horizontal one.
struct PoseRotation {
    double aboutVertical = 0;
    double aboutHorizontal = 0;
    friend bool operator==(const PoseRotation&, const PoseRotation&) = default;
};
PoseRotation poseRotation(const WexCore::RMQuaternion& pose, double maxAngleX, double maxAngleY);

// Ease-in-out over 0…1 (clamped).
double easeInOut(double progress);
// An animation from `from` to `to` of `period` seconds, starting `delay`
// after elapsed 0, repeated forever with autoreverse.
double breathing(double from, double to, double elapsed, double period, double delay);
// The spin after `elapsed` seconds: one turn every kSpinPeriod.
double spinAngle(double elapsed);

} // namespace Wexlo::AboutWindowNodeGeometry

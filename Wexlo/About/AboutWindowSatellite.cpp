/*
 * Computes a dragged satellite's offset, tension and haptics. Each update() derives tension from
 * the pointer's distance to the orbit, picks the offset, may play a tick, and then decides whether
 * the satellite snaps free or back. The gap between the two snap thresholds keeps it from
 * flickering at one distance.
 */
#include "Wexlo/About/AboutWindowSatellite.hpp"

#include <chrono>
#include <cmath>
#include <limits>

namespace Wexlo {

namespace {

using Pattern = HapticFeedbackPerformer::Pattern;
using PerformanceTime = HapticFeedbackPerformer::PerformanceTime;

// The orbit lies at (0.8 - 0.5) of the side from the centre, the same
// product in double precision that the drawn orbit uses.
constexpr double kOrbitFraction = 0.8 - 0.5;
constexpr double kStretchFraction = 0.03;
constexpr auto kReattachQuiet = std::chrono::milliseconds(500);

} // namespace

// state_ copies initial_, so initial_ must stay declared before it.
AboutWindowSatellite::AboutWindowSatellite(double angle, double maxDimension, const platform::dispatch::Clock& clock)
    : angle_(angle), maxDimension_(maxDimension), initial_{.hapticTime = clock.now()}, state_(initial_) {}

AboutWindowSatellite::ElasticResponse AboutWindowSatellite::elasticResponse(Vector translation, double angle,
                                                                           double maxDimension) {
    const double orbit = kOrbitFraction * maxDimension;
    const double stretch = kStretchFraction * maxDimension;
    // Guards the divisions below and leaves offset and tension at 0.
    if (orbit <= 0 || stretch <= 0) return {};
    const double restX = orbit * std::cos(angle);
    const double restY = orbit * std::sin(angle);
    const double gx = restX + translation.width;
    const double gy = restY + translation.height;
    const double distance = std::hypot(gx, gy);
    if (distance > std::numeric_limits<double>::epsilon()) {
        // Tension nears 1 but stays below it. With side 100 (orbit 30, stretch 3) and the pointer
        // at distance 57, it is 1 - 3 / (27 + 3) = 0.9, and the radius is 30 + 2.7 = 32.7.
        const double tension = 1 - stretch / (std::abs(distance - orbit) + stretch);
        const double radius = distance >= orbit ? orbit + stretch * tension : orbit - stretch * tension;
        const double scale = radius / distance;
        return {{gx * scale - restX, gy * scale - restY}, tension};
    }
    // The pointer on the centre: pulled radially inwards.
    const double tension = 1 - stretch / (stretch + orbit);
    // There is no ray to follow here, so the rest direction is used. Tension is 10/11, about 0.91
    // and under kDetachTension: only an outward pull can detach.
    const double scale = (orbit - stretch * tension) / orbit;
    return {{restX * scale - restX, restY * scale - restY}, tension};
}

void AboutWindowSatellite::update(Vector translation, const platform::dispatch::Clock& clock,
                                  HapticFeedbackPerformer& haptics) {
    const TimePoint now = clock.now();
    // Taken before the snap below: the move that detaches still draws the elastic offset, and the
    // one that reattaches still follows the pointer.
    const bool wasDetached = state_.isDetached;
    const auto response = elasticResponse(translation, angle_, maxDimension_);
    const double tension = response.tension;
    // Truncation; the tension is never negative, so this is the floor.
    const long tensionSteps = static_cast<long>(20 * tension);

    state_.isDragging = true;
    state_.tension = tension;
    state_.sizeMultiplier = 1.5;
    if (wasDetached) {
        state_.offset = translation;
        // Once free, ticks slow with distance: tension 0.8 gives 16 + 5 = 21 ms.
        if (tension <= kDetachedTickLimit) tick(tensionSteps + 5, now, haptics);
    } else {
        state_.offset = response.offset;
        if (!state_.reattachHapticTime || now - *state_.reattachHapticTime >= kReattachQuiet) {
            // On the orbit ticks quicken with the pull: tension 0.5 gives 25 - 10 = 15 ms, and 0.8
            // gives 9 ms. They pause for kReattachQuiet after snapping back, so the snap is felt
            // alone.
            tick(25 - tensionSteps, now, haptics);
        }
    }

    if (tension >= kDetachTension) {
        state_.isDetached = true;
        if (!wasDetached) haptics.perform(Pattern::alignment, PerformanceTime::drawCompleted);
    } else if (wasDetached && tension <= kReattachTension) {
        state_.isDetached = false;
        state_.reattachHapticTime = now;
        haptics.perform(Pattern::alignment, PerformanceTime::drawCompleted);
    }
}

void AboutWindowSatellite::tick(long intervalMs, TimePoint now, HapticFeedbackPerformer& haptics) {
    if (now - state_.hapticTime < std::chrono::milliseconds(intervalMs)) return;
    haptics.perform(Pattern::levelChange, PerformanceTime::now);
    state_.hapticTime = now;
}

} // namespace Wexlo

#pragma once

// The physics of one satellite of the about window's icon, free of Qt: the
// elastic pull off its orbit, the haptic ticks that grow faster with the
// tension, snapping free past 0.93 and back at 0.75, and the reset on
// release. The QML view (AboutWindowAppIconView) calls update() on each
// pointer move and end() on release, and animates what it reads.
//
// Angles are radians from +x towards +y (downwards: clockwise on screen).
// Times come from the continuous clock given to update().
//
//   AboutWindowSatellite satellite(-std::numbers::pi / 6, 280, clock);
//   satellite.update({12, -3}, clock, haptics);   // each pointer move
//   satellite.end();                              // on release

#include "Wexlo/About/HapticFeedbackPerformer.hpp"

#include "platform/dispatch/Clock.hpp"

#include <optional>

namespace Wexlo {

class AboutWindowSatellite {
public:
    using TimePoint = platform::dispatch::Clock::TimePoint;

    struct Vector {
        double width = 0;
        double height = 0;
        friend bool operator==(const Vector&, const Vector&) = default;
    };

    struct DragState {
        bool isDragging = false;
        Vector offset;
        double tension = 0;
        double sizeMultiplier = 1.0;
        bool isDetached = false;
        TimePoint hapticTime;
        std::optional<TimePoint> reattachHapticTime;
        friend bool operator==(const DragState&, const DragState&) = default;
    };

    struct ElasticResponse {
        Vector offset;
        double tension = 0;
    };

    static constexpr double kDetachTension = 0.93;
    static constexpr double kReattachTension = 0.75;
    static constexpr double kDetachedTickLimit = 0.91;

    // At rest, its haptic time the clock's current instant.
    AboutWindowSatellite(double angle, double maxDimension, const platform::dispatch::Clock& clock);

    // Where the satellite is drawn for a drag translation: on the ray from the
    // icon's centre towards the pointer, never more than 3% of the side off
    // its orbit; nothing moves when the side is 0.
    static ElasticResponse elasticResponse(Vector translation, double angle, double maxDimension);

    // One pointer move with the drag's translation.
    void update(Vector translation, const platform::dispatch::Clock& clock, HapticFeedbackPerformer& haptics);
    // The drag ended: every field back to its value at rest.
    void end() { state_ = initial_; }

    double angle() const { return angle_; }
    double maxDimension() const { return maxDimension_; }
    const DragState& state() const { return state_; }

private:
    // Plays a level-change tick when `intervalMs` have passed since the last.
    void tick(long intervalMs, TimePoint now, HapticFeedbackPerformer& haptics);

    double angle_;
    double maxDimension_;
    DragState initial_;
    DragState state_;
};

} // namespace Wexlo

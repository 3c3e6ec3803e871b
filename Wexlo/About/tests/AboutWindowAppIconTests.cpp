// The about window icon's physics and shapes as tables: the elastic pull,
// ticks, snapping free and back, the release, and the circles the shapes
// draw in the icon's 280-point square.

#include "Wexlo/About/AboutWindowIconShapes.hpp"
#include "Wexlo/About/AboutWindowSatellite.hpp"

#include "platform/dispatch/Clock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <vector>

using Wexlo::AboutWindowSatellite;
using Wexlo::HapticFeedbackPerformer;
using namespace std::chrono_literals;

namespace {

constexpr double kSide = 280;
// The literal is the double that 0.8 - 0.5 gives, so the orbit is 84 points and the stretch below
// it 8.4.
constexpr double kOrbit = 0.30000000000000004 * kSide;
constexpr double kStretch = 0.03 * kSide;

// Counts each pattern it is asked to play, with its time.
class RecordingHaptics final : public HapticFeedbackPerformer {
public:
    // The two patterns are told apart by their counters. A generic pattern would fail the check in
    // the else branch and still be counted as an alignment.
    void perform(Pattern pattern, PerformanceTime time) override {
        if (pattern == Pattern::levelChange) {
            EXPECT_EQ(time, PerformanceTime::now);
            ++ticks;
        } else {
            EXPECT_EQ(pattern, Pattern::alignment);
            EXPECT_EQ(time, PerformanceTime::drawCompleted);
            ++alignments;
        }
    }
    int ticks = 0;
    int alignments = 0;
};

// A pull straight outwards along the satellite's ray (angle 0) to `distance`
// from its place.
AboutWindowSatellite::Vector outwards(double distance) { return {distance, 0}; }

// The outward distance at which the tension is `tension`.
double distanceForTension(double tension) { return kStretch * (1 / (1 - tension) - 1); }

struct Fixture {
    platform::dispatch::ManualClock clock;
    RecordingHaptics haptics;
    // Must stay below the clock: members are built in declaration order and the constructor takes
    // the clock, from whose time the first tick is counted.
    AboutWindowSatellite satellite{0, kSide, clock};

    void move(AboutWindowSatellite::Vector translation) { satellite.update(translation, clock, haptics); }
    // Works on an attached satellite and adds one alignment to the count. A failed ASSERT here
    // leaves this helper, not the test that called it.
    void detach() {
        move(outwards(distanceForTension(0.95)));
        ASSERT_TRUE(satellite.state().isDetached);
    }
};

} // namespace

TEST(AboutWindowSatellite, ElasticResponseTable) {
    // The pointer on the centre is 84 points from the satellite's place, so the tension is 1 - 8.4
    // / 92.4, about 0.909.
    const double centreTension = 1 - kStretch / (kStretch + kOrbit);
    struct Case {
        const char* name;
        double angle;
        double side;
        AboutWindowSatellite::Vector translation;
        AboutWindowSatellite::Vector offset;
        double tension;
    };
    // Height grows downwards, so {0, 8.4} is an outward pull at 90°: tension 0.5, offset 4.2. The
    // same distance inwards gives the same tension with the offset reversed. With no side the
    // stretch is 0 and the formula would give tension 1 for any movement, hence the row that
    // expects zeros.
    const std::vector<Case> cases = {
        {"press without movement", 0.3, kSide, {0, 0}, {0, 0}, 0},
        {"no side", 0.3, 0, {50, 20}, {0, 0}, 0},
        {"pointer on the centre", 0, kSide, {-kOrbit, 0}, {-kStretch * centreTension, 0}, centreTension},
        {"a little outwards, downwards at 90°", std::numbers::pi / 2, kSide, {0, kStretch},
         {0, kStretch * 0.5}, 0.5},
        {"a little inwards", 0, kSide, {-kStretch, 0}, {-kStretch * 0.5, 0}, 0.5},
    };
    for (const auto& c : cases) {
        const auto response = AboutWindowSatellite::elasticResponse(c.translation, c.angle, c.side);
        EXPECT_NEAR(response.offset.width, c.offset.width, 1e-9) << c.name;
        EXPECT_NEAR(response.offset.height, c.offset.height, 1e-9) << c.name;
        EXPECT_NEAR(response.tension, c.tension, 1e-12) << c.name;
    }
    EXPECT_NEAR(centreTension, 0.909, 1e-3);
}

TEST(AboutWindowSatellite, FarOutwardStretchStaysBelowThreePercentAndTheSatelliteStaysOnThePointersRay) {
    double previous = 0;
    for (const double distance : {10.0, 100.0, 1000.0, 1e6}) {
        // The pull has a sideways part, so it leaves the satellite's own ray and the response has
        // to turn as well as stretch.
        const auto response = AboutWindowSatellite::elasticResponse({distance, distance / 2}, 0, kSide);
        const double radius = std::hypot(kOrbit + response.offset.width, response.offset.height);
        EXPECT_LT(radius - kOrbit, kStretch) << distance;
        EXPECT_GT(response.tension, previous) << distance;
        EXPECT_LT(response.tension, 1) << distance;
        // Same direction as the pointer's place.
        EXPECT_NEAR((kOrbit + response.offset.width) * (distance / 2) - response.offset.height * (kOrbit + distance),
                    0, 1e-6 * distance);
        previous = response.tension;
    }
    // At a million points 8.4 / distance is below 0.00001, so the tension comes this close to 1
    // without reaching it.
    EXPECT_GT(previous, 0.99999);
}

TEST(AboutWindowSatellite, PressWithoutMovementGrowsAndTicksFirstAfter25Milliseconds) {
    Fixture f;
    f.clock.advance(24ms);
    // At 24 ms the press already enlarges the satellite, but the first tick is not yet due. One
    // more millisecond, again without movement, brings it.
    f.move({0, 0});
    EXPECT_TRUE(f.satellite.state().isDragging);
    EXPECT_EQ(f.satellite.state().sizeMultiplier, 1.5);
    EXPECT_EQ(f.satellite.state().tension, 0);
    EXPECT_EQ(f.satellite.state().offset, (AboutWindowSatellite::Vector{0, 0}));
    EXPECT_EQ(f.haptics.ticks, 0);
    f.clock.advance(1ms);
    f.move({0, 0});
    EXPECT_EQ(f.haptics.ticks, 1);
    EXPECT_EQ(f.haptics.alignments, 0);
}

TEST(AboutWindowSatellite, DetachesInTheUpdateThatReachesTheThresholdWithOneAlignmentThenFollowsThePointer) {
    Fixture f;
    const double threshold = distanceForTension(AboutWindowSatellite::kDetachTension);
    // The two pulls lie 0.1% on either side of the detaching distance, so the test follows
    // kDetachTension if that constant changes.
    f.move(outwards(threshold * 0.999));
    EXPECT_FALSE(f.satellite.state().isDetached);
    EXPECT_LT(f.satellite.state().offset.width, kStretch);
    f.move(outwards(threshold * 1.001));
    EXPECT_TRUE(f.satellite.state().isDetached);
    EXPECT_EQ(f.haptics.alignments, 1);
    // In the detaching update the offset is still the elastic one.
    EXPECT_LT(f.satellite.state().offset.width, kStretch);
    // Once detached, the offset is the raw translation. At 200 points the tension is about 0.96,
    // still above the threshold, and the alignment must not be repeated.
    f.move(outwards(200));
    EXPECT_EQ(f.satellite.state().offset, outwards(200));
    EXPECT_EQ(f.haptics.alignments, 1);
}

TEST(AboutWindowSatellite, TensionBetweenTheThresholdsKeepsTheDetachment) {
    Fixture f;
    // A tension of 0.85 is too low to detach, while 0.8 is too high to reattach. This gap stops a
    // pointer that trembles near one threshold from switching the state back and forth.
    f.move(outwards(distanceForTension(0.85)));
    EXPECT_FALSE(f.satellite.state().isDetached);
    f.detach();
    f.move(outwards(distanceForTension(0.8)));
    EXPECT_TRUE(f.satellite.state().isDetached);
    EXPECT_EQ(f.haptics.alignments, 1);
}

TEST(AboutWindowSatellite, PulledBackTo075ReattachesWithOneAlignmentAndTicksPauseHalfASecond) {
    Fixture f;
    f.detach();
    // A tension of 0.74 is about 23.9 points, just inside the reattaching distance. The second
    // alignment is the reattachment's; the first came from detach().
    f.move(outwards(distanceForTension(0.74)));
    EXPECT_FALSE(f.satellite.state().isDetached);
    EXPECT_TRUE(f.satellite.state().reattachHapticTime.has_value());
    EXPECT_EQ(f.haptics.alignments, 2);

    const int ticks = f.haptics.ticks;
    f.clock.advance(499ms);
    // At tension 0.5 a tick would be due long before 499 ms, so the silence comes from the pause.
    // At 500 ms one update plays one tick, however many intervals have gone by.
    f.move(outwards(distanceForTension(0.5)));
    EXPECT_EQ(f.haptics.ticks, ticks);
    f.clock.advance(1ms);
    f.move(outwards(distanceForTension(0.5)));
    EXPECT_EQ(f.haptics.ticks, ticks + 1);
    EXPECT_EQ(f.haptics.alignments, 2);
}

TEST(AboutWindowSatellite, TickIntervalsFollowTheTension) {
    struct Case {
        const char* name;
        bool detached;
        double tension;
        std::chrono::milliseconds interval;
    };
    // Attached, the ticks quicken as the tension rises, from 25 ms to 7 ms; detached, they slow
    // down from 21 ms to 23 ms. The last row stays just under 0.91 because a detached satellite is
    // silent at higher tension.
    const std::vector<Case> cases = {
        {"attached at 0", false, 0, 25ms},
        {"attached at 0.91", false, 0.91, 7ms},
        {"detached at 0.8", true, 0.8, 21ms},
        {"detached at 0.91", true, 0.9099, 23ms},
    };
    for (const auto& c : cases) {
        // A new fixture per case, so that no detachment or last tick carries over from the row
        // before.
        Fixture f;
        if (c.detached) f.detach();
        const auto translation = outwards(distanceForTension(c.tension));
        // Start the count from a tick of its own.
        f.clock.advance(1s);
        // After a whole second this move is sure to tick, which makes it the zero point for the
        // interval measured below.
        f.move(translation);
        const int ticks = f.haptics.ticks;
        f.clock.advance(c.interval - 1ms);
        f.move(translation);
        EXPECT_EQ(f.haptics.ticks, ticks) << c.name;
        f.clock.advance(1ms);
        f.move(translation);
        EXPECT_EQ(f.haptics.ticks, ticks + 1) << c.name;
    }
}

TEST(AboutWindowSatellite, DetachedAboveTheTickLimitPlaysNoTicks) {
    Fixture f;
    f.detach();
    const int ticks = f.haptics.ticks;
    // A second is far longer than a tick interval, so the missing tick can only come from the
    // tension, here 0.92 or 96.6 points.
    f.clock.advance(1s);
    f.move(outwards(distanceForTension(0.92)));
    EXPECT_EQ(f.haptics.ticks, ticks);
}

TEST(AboutWindowSatellite, ReleaseResetsEveryField) {
    Fixture f;
    const auto atRest = f.satellite.state();
    f.detach();
    f.move(outwards(distanceForTension(0.5)));   // reattached: a reattach time is set
    f.clock.advance(2s);
    f.move(outwards(10));
    // Without this check the comparison after end() could pass although the drag had changed
    // nothing.
    ASSERT_NE(f.satellite.state(), atRest);
    f.satellite.end();
    // Compared with the state from before the drag and two seconds earlier, so a leftover offset,
    // size or time in the compared fields would show.
    EXPECT_EQ(f.satellite.state(), atRest);
    EXPECT_FALSE(f.satellite.state().isDetached);
    EXPECT_FALSE(f.satellite.state().reattachHapticTime.has_value());
}

TEST(AboutWindowIconShapes, CirclesInThe280Square) {
    const Wexlo::ShapeRect square{0, 0, kSide, kSide};
    // The outer radius is the whole side, 280, not half of it, and the hole's is holeSize times
    // that, 140.
    EXPECT_EQ(Wexlo::DonutShape{.holeSize = 0.5}.path(square),
              (Wexlo::DonutShape::Path{{140, 140, 280}, {140, 140, 140}}));
    // The ring's own frame, 0.2 of the side, centred: it reaches from 0.1 to 0.2 of the side.
    const auto ring = Wexlo::DonutShape{.holeSize = 0.5}.path({112, 112, 56, 56});
    EXPECT_EQ(ring, (Wexlo::DonutShape::Path{{140, 140, 56}, {140, 140, 28}}));

    struct Case {
        double angle;
        double size;
        Wexlo::ShapeCircle circle;
    };
    const double orbit = 0.3 * kSide;
    // The radius is size times the side: 0.055 * 280 = 15.4, and 23.1 at the enlarged 1.5. Minus
    // 30° lies above the centre, at y = 140 - 42 = 98. The last angle is 170°, to the left and
    // slightly below the centre.
    const std::vector<Case> cases = {
        {0, 0.055, {140 + orbit, 140, 15.4}},
        {std::numbers::pi / 2, 0.055, {140, 140 + orbit, 15.4}},   // downwards
        {-std::numbers::pi / 6, 0.055, {140 + orbit * std::sqrt(3) / 2, 140 - orbit / 2, 15.4}},
        {2.9670597283903604, 0.055 * 1.5, {140 + orbit * std::cos(2.9670597283903604),
                                           140 + orbit * std::sin(2.9670597283903604), 23.1}},
    };
    for (const auto& c : cases) {
        const auto circle = Wexlo::SatelliteShape{.size = c.size, .orbitRadius = 0.8, .angle = c.angle}.path(square);
        EXPECT_NEAR(circle.centerX, c.circle.centerX, 1e-9) << c.angle;
        EXPECT_NEAR(circle.centerY, c.circle.centerY, 1e-9) << c.angle;
        EXPECT_NEAR(circle.radius, c.circle.radius, 1e-9) << c.angle;
    }
    // A wide rectangle: the larger side rules, turned about its own centre.
    const auto wide = Wexlo::SatelliteShape{.size = 0.05, .orbitRadius = 0.8, .angle = 0}.path({10, 20, 200, 100});
    EXPECT_NEAR(wide.centerX, 10 + 160, 1e-9);
    EXPECT_NEAR(wide.centerY, 70, 1e-9);
    EXPECT_NEAR(wide.radius, 10, 1e-9);
}

// The live picture's geometry as tables: diameters from RSSI, angles and
// rings from indexes, turns from head poses; and the animator's rows over
// time: breathing, growth and shrinking, highlight and pose.

#include "Wexlo/About/AboutWindowNodeAnimator.hpp"
#include "Wexlo/About/AboutWindowNodeGeometry.hpp"

#include <gtest/gtest.h>

namespace geometry = Wexlo::AboutWindowNodeGeometry;
using Wexlo::AboutWindowNode;
using Wexlo::AboutWindowNodeAnimator;

TEST(AboutWindowNodeGeometry, DiameterFollowsRssiAndTheHeroIsLargest) {
    // Between -30 and the low end the diameter falls by 0.7 for each dB: -60 gives 70 - 30 × 0.7 =
    // 49, and -127 gives 70 - 97 × 0.7 = 2.1. Stronger values are held at 70, so 0 and 127 don't
    // draw a larger node.
    const std::vector<std::pair<std::int64_t, double>> cases = {
        {-30, 70}, {-60, 49}, {-90, 28}, {-127, 2.1}, {127, 70}, {0, 70}};
    for (const auto& [rssi, diameter] : cases) {
        EXPECT_NEAR(geometry::baseDiameter({.index = 3, .rssi = rssi}), diameter, 1e-9) << "RSSI " << rssi;
    }
    // The hero ignores its RSSI: as a plain node, -127 would give 2.1.
    EXPECT_EQ(geometry::baseDiameter({.isHeroNode = true, .rssi = -127}), 70);
}

TEST(AboutWindowNodeGeometry, IndexGivesAngleAndRing) {
    struct Case {
        std::int64_t index;
        double angle;
        double distance;
    };
    // An index turns the node by 24°, wrapped at 360: 49 × 24 = 1176, less three full turns, is
    // 96. The distances fit twelve nodes to a ring with rings 50 apart, so 12 is the last on the
    // first ring, 13 opens the second, and 49 = 4 × 12 + 1 falls on the fifth at 250. Index 0 is
    // the centre.
    for (const auto& [index, angle, distance] : std::vector<Case>{{0, 0, 0}, {1, 24, 50}, {12, 288, 50}, {13, 312, 100}, {49, 96, 250}}) {
        EXPECT_DOUBLE_EQ(geometry::angle(index), angle) << "index " << index;
        EXPECT_DOUBLE_EQ(geometry::baseDistance(index), distance) << "index " << index;
    }
}

TEST(AboutWindowNodeGeometry, PoseTurnsAboutTheVerticalByZAndTiltsByY) {
    // With the limits 90 and 180, z = 0.5 turns by 90° and y = 0.5 tilts by 45°. The last case has
    // a large x and still gives no rotation. The poses need not have unit length.
    const std::vector<std::pair<WexCore::RMQuaternion, geometry::PoseRotation>> cases = {
        {{0, 0, 0, 1}, {0, 0}}, {{0, 0, 0.5F, 0.8F}, {90, 0}}, {{0, 0.5F, 0, 0.8F}, {0, 45}}, {{0.9F, 0, 0, 0.1F}, {0, 0}}};
    for (const auto& [pose, rotation] : cases) {
        EXPECT_EQ(geometry::poseRotation(pose, 90, 180), rotation) << pose.x << " " << pose.y << " " << pose.z;
    }
}

namespace {

// Builds the list in the variant form that setNodes() takes. The order is kept, and the tests rely
// on it to find a node's row.
QVariantList nodes(std::initializer_list<AboutWindowNode> list) {
    QVariantList result;
    for (const auto& node : list) result.push_back(AboutWindowNodeAnimator::toVariant(node));
    return result;
}

double role(const AboutWindowNodeAnimator& animator, int row, int role) {
    return animator.data(animator.index(row), role).toDouble();
}

// Put first in the lists below, so the hero is row 0 and the node under test row 1.
const AboutWindowNode kHero{.index = 0, .id = "hero", .isHeroNode = true};

} // namespace

// Index 5, RSSI -60: diameter 49 and distance 50, breathing to 68.6 (after
// 1.5 s delay and 3 s) and 70 (after 2.5 s and 4 s), and back.
TEST(AboutWindowNodeAnimator, NodeBreathesFromItsBaseAfterItsDelays) {
    AboutWindowNodeAnimator animator;
    const AboutWindowNode node{.index = 5, .id = "five", .rssi = -60};
    // Set at time 0, so the node's delays run from 0 in the timeline below.
    animator.setNodes(nodes({kHero, node}));
    ASSERT_EQ(animator.rowCount(), 2);
    // (time, diameter, distance); -1: not checked at that time.
    const std::vector<std::tuple<double, double, double>> timeline = {
        {0, 49, 50}, {1.5, 49, 50}, {4.5, 68.6, -1}, {6.5, -1, 70}, {7.5, 49, -1}, {10.5, -1, 50}};
    // Both peaks are 1.4 times the base: 49 × 1.4 = 68.6 and 50 × 1.4 = 70. The diameter rises
    // from 1.5 s to 4.5 s and is back at 7.5 s, the distance rises from 2.5 s to 6.5 s and is back
    // at 10.5 s.
    for (const auto& [time, diameter, distance] : timeline) {
        animator.setTime(time);
        if (diameter >= 0) EXPECT_NEAR(role(animator, 1, AboutWindowNodeAnimator::DiameterRole), diameter, 1e-6) << "t " << time;
        if (distance >= 0) EXPECT_NEAR(role(animator, 1, AboutWindowNodeAnimator::DistanceRole), distance, 1e-6) << "t " << time;
    }
    EXPECT_EQ(role(animator, 0, AboutWindowNodeAnimator::DistanceRole), 0) << "the hero stays at the centre";
    // 5 × 24° = 120°; the angle takes no part in the breathing.
    EXPECT_EQ(role(animator, 1, AboutWindowNodeAnimator::AngleRole), 120);
}

TEST(AboutWindowNodeAnimator, NodesGrowKeepTheirDiameterAndShrinkAwayBeforeTheirRowGoes) {
    AboutWindowNodeAnimator animator;
    const AboutWindowNode node{.index = 1, .id = "one", .rssi = -60};
    animator.setNodes(nodes({kHero, node}));
    EXPECT_NEAR(role(animator, 1, AboutWindowNodeAnimator::ScaleRole), geometry::kVanishedScale, 1e-9) << "grows from the centre";
    // Growing takes 2 s, so 1 s is the halfway point.
    animator.setTime(1);
    EXPECT_NEAR(role(animator, 1, AboutWindowNodeAnimator::ScaleRole), 0.5, 1e-4);
    animator.setTime(2);
    EXPECT_DOUBLE_EQ(role(animator, 1, AboutWindowNodeAnimator::ScaleRole), 1);

    // The same id with new values, so the row is updated instead of a second one being added. An
    // RSSI of -30 would give a base of 70 if the diameter were worked out anew.
    auto louder = node;
    louder.rssi = -30;
    louder.isHighlighted = true;
    const double diameter = role(animator, 1, AboutWindowNodeAnimator::DiameterRole);
    animator.setNodes(nodes({kHero, louder}));
    EXPECT_EQ(role(animator, 1, AboutWindowNodeAnimator::DiameterRole), diameter) << "the first RSSI stays drawn";
    EXPECT_DOUBLE_EQ(role(animator, 1, AboutWindowNodeAnimator::HighlightRole), 0) << "the highlight starts moving";
    // The highlight moves over 1 s from the update at time 2: half at 2.5, full at 3.
    animator.setTime(2.5);
    EXPECT_NEAR(role(animator, 1, AboutWindowNodeAnimator::HighlightRole), 0.5, 1e-4);
    animator.setTime(3);
    EXPECT_DOUBLE_EQ(role(animator, 1, AboutWindowNodeAnimator::HighlightRole), 1);

    animator.setNodes(nodes({kHero}));
    ASSERT_EQ(animator.rowCount(), 2) << "a removed node shrinks first";
    // Removed at time 3, the node shrinks over 5 s: half gone at 5.5, and its row is dropped at 8.
    // The check at 7.999 pins the row to the very end of the shrinking.
    animator.setTime(5.5);
    EXPECT_NEAR(role(animator, 1, AboutWindowNodeAnimator::ScaleRole), 0.5, 1e-4);
    animator.setTime(7.999);
    EXPECT_EQ(animator.rowCount(), 2);
    animator.setTime(8);
    EXPECT_EQ(animator.rowCount(), 1);

    // The node comes back at 8, is removed at 9 while still growing, and returns at 10 while still
    // shrinking. The count must stay at 2, with no second row for the same id, and the scale
    // starts from the vanished size instead of carrying on from where it was.
    animator.setNodes(nodes({kHero, node}));
    animator.setTime(9);
    animator.setNodes(nodes({kHero}));
    animator.setTime(10);
    animator.setNodes(nodes({kHero, node}));
    ASSERT_EQ(animator.rowCount(), 2);
    EXPECT_NEAR(role(animator, 1, AboutWindowNodeAnimator::ScaleRole), geometry::kVanishedScale, 1e-9) << "added again: grows anew";
}

TEST(AboutWindowNodeAnimator, PoseMovesLinearlyOverAFifthOfASecondAndSpinTurnsEveryTenSeconds) {
    AboutWindowNodeAnimator animator;
    animator.setTime(1);
    // The movement starts at time 1, when the pose is set, and ends at 1.2; at 1.1 both angles are
    // halfway, 45° and 22.5°.
    animator.setHeadPose(AboutWindowNodeAnimator::toVariant(WexCore::RMQuaternion{0, 0.5F, 0.5F, 0.7F}));
    EXPECT_DOUBLE_EQ(animator.turnAngle(), 0);
    animator.setTime(1.1);
    EXPECT_NEAR(animator.turnAngle(), 45, 1e-4);
    EXPECT_NEAR(animator.tiltAngle(), 22.5, 1e-4);
    animator.setTime(1.2);
    EXPECT_NEAR(animator.turnAngle(), 90, 1e-4);
    EXPECT_NEAR(animator.tiltAngle(), 45, 1e-4);
    // The spin makes 36° a second from time 0, whatever the pose does: 1.2 × 36 = 43.2. At 12.5 s
    // it would be 450°, which wraps to 90°.
    EXPECT_NEAR(animator.spinAngle(), 43.2, 1e-9);
    animator.setTime(12.5);
    EXPECT_NEAR(animator.spinAngle(), 90, 1e-9);
}

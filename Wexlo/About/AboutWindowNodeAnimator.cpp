/*
 * Turns node lists, head poses and a running time into the values the picture is drawn with.
 * setNodes and setHeadPose stamp the start of an animation with time_; setTime moves time_ on,
 * drops rows that have finished shrinking and tells the views to read again. data and the angle
 * getters compute their values from those stamps and time_, so a frame does not depend on how many
 * came before it.
 */
#include "Wexlo/About/AboutWindowNodeAnimator.hpp"

#include "Wexlo/About/AboutWindowNodeAnimationViewModel.hpp"
#include "Wexlo/About/AboutWindowNodeGeometry.hpp"

#include <algorithm>
#include <chrono>

namespace Wexlo {

namespace {

namespace geometry = AboutWindowNodeGeometry;
using Animations = AboutWindowNodeAnimationViewModel;

// Keeps the fraction: 200 ms becomes 0.2.
double seconds(const Animations::Animation& animation) { return std::chrono::duration<double>(animation.duration).count(); }

// Reads the keys that toVariant writes; a missing key becomes 0, false or an empty text.
AboutWindowNode nodeFrom(const QVariantMap& map) {
    return {.index = map.value("index").toLongLong(),
            .id = map.value("id").toString().toStdString(),
            .isHeroNode = map.value("isHeroNode").toBool(),
            .rssi = map.value("rssi").toLongLong(),
            .isHighlighted = map.value("isHighlighted").toBool()};
}

float component(const QVariantMap& map, const char* key) { return map.value(key).toFloat(); }

// The scale of a node `elapsed` seconds into its insertion.
double grownScale(double elapsed) {
    // Insertion lasts 2 s, so 0.5 s elapsed hands 0.25 to the curve. Progress 0 gives
    // kVanishedScale, progress 1 gives full size.
    const double progress = geometry::easeInOut(elapsed / seconds(Animations::nodeInsertionAnimation));
    return geometry::kVanishedScale + (1 - geometry::kVanishedScale) * progress;
}

} // namespace

AboutWindowNodeAnimator::AboutWindowNodeAnimator(QObject* parent) : QAbstractListModel(parent) {}

QVariantMap AboutWindowNodeAnimator::toVariant(const AboutWindowNode& node) {
    return {{"index", QVariant::fromValue(node.index)},
            {"id", QString::fromStdString(node.id)},
            {"isHeroNode", node.isHeroNode},
            {"rssi", QVariant::fromValue(node.rssi)},
            {"isHighlighted", node.isHighlighted}};
}

QVariantMap AboutWindowNodeAnimator::toVariant(const WexCore::RMQuaternion& pose) {
    return {{"x", pose.x}, {"y", pose.y}, {"z", pose.z}, {"w", pose.w}};
}

// Matches the incoming nodes to the rows by id. New ids are appended, known ones updated in place,
// and rows absent from the list only stamped as leaving, since they must stay to be drawn while
// they shrink.
void AboutWindowNodeAnimator::setNodes(const QVariantList& nodes) {
    nodes_ = nodes;
    std::vector<AboutWindowNode> incoming;
    incoming.reserve(static_cast<std::size_t>(nodes.size()));
    for (const auto& value : nodes) incoming.push_back(nodeFrom(value.toMap()));

    for (const auto& node : incoming) {
        const auto found = std::find_if(rows_.begin(), rows_.end(), [&](const Row& row) { return row.node.id == node.id; });
        if (found == rows_.end()) {
            const int at = static_cast<int>(rows_.size());
            beginInsertRows({}, at, at);
            // baseDiameter is worked out here and kept; a later update of the same row replaces
            // node but not the diameter.
            rows_.push_back({.node = node, .appearedAt = time_, .baseDiameter = geometry::baseDiameter(node)});
            endInsertRows();
            continue;
        }
        if (found->leftAt) {
            // Added again while shrinking: it grows out of the centre anew.
            *found = Row{.node = node, .appearedAt = time_, .baseDiameter = geometry::baseDiameter(node)};
        } else if (found->node.isHighlighted != node.isHighlighted) {
            // Read before node and highlightAt change, as highlight() needs the old target and
            // start. A node switched off halfway through brightening thus fades from its present
            // value and does not jump.
            found->highlightFrom = highlight(*found, time_);
            found->highlightAt = time_;
        }
        found->node = node;
    }
    for (auto& row : rows_) {
        const bool kept = std::any_of(incoming.begin(), incoming.end(), [&](const AboutWindowNode& node) { return node.id == row.node.id; });
        // The first stamp is kept; setting it again on each new list would restart the shrinking.
        if (!kept && !row.leftAt) row.leftAt = time_;
    }
    // With no rows the last index would be -1, which names no row.
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    emit nodesChanged();
}

// The target last set, not the blended pose that the angles use.
QVariantMap AboutWindowNodeAnimator::headPose() const { return toVariant(poseTo_); }

void AboutWindowNodeAnimator::setHeadPose(const QVariantMap& pose) {
    // The blended pose must be taken before poseTo_ and poseAt_ are overwritten, so that a new
    // pose arriving mid-animation continues from what is shown.
    poseFrom_ = this->pose(time_);
    poseTo_ = {component(pose, "x"), component(pose, "y"), component(pose, "z"), component(pose, "w")};
    poseAt_ = time_;
    emit headPoseChanged();
    emit frameChanged();
}

void AboutWindowNodeAnimator::setTime(double time) {
    if (time == time_) return;
    time_ = time;
    const double removal = seconds(Animations::nodeRemovalAnimation);
    // Runs from the back, so that erasing a row does not shift those still to be visited.
    for (int at = static_cast<int>(rows_.size()) - 1; at >= 0; --at) {
        const auto& row = rows_[static_cast<std::size_t>(at)];
        // Removal lasts 5 s: a row that left at 10 s goes at the first time of 15 s or later.
        if (!row.leftAt || time_ - *row.leftAt < removal) continue;
        beginRemoveRows({}, at, at);
        rows_.erase(rows_.begin() + at);
        endRemoveRows();
    }
    if (!rows_.empty()) emit dataChanged(index(0), index(static_cast<int>(rows_.size()) - 1));
    emit frameChanged();
}

WexCore::RMQuaternion AboutWindowNodeAnimator::pose(double time) const {
    // Linear, as the pose animation is.
    const double progress = std::clamp((time - poseAt_) / seconds(Animations::headPoseAnimation), 0.0, 1.0);
    const auto mix = [progress](float from, float to) { return static_cast<float>(from + (to - from) * progress); };
    return {mix(poseFrom_.x, poseTo_.x), mix(poseFrom_.y, poseTo_.y), mix(poseFrom_.z, poseTo_.z), mix(poseFrom_.w, poseTo_.w)};
}

double AboutWindowNodeAnimator::spinAngle() const { return geometry::spinAngle(time_); }

double AboutWindowNodeAnimator::turnAngle() const {
    return geometry::poseRotation(pose(time_), maxPoseRotationAngleX_, maxPoseRotationAngleY_).aboutVertical;
}

double AboutWindowNodeAnimator::tiltAngle() const {
    return geometry::poseRotation(pose(time_), maxPoseRotationAngleX_, maxPoseRotationAngleY_).aboutHorizontal;
}

double AboutWindowNodeAnimator::scale(const Row& row, double time) const {
    if (!row.leftAt) return grownScale(time - row.appearedAt);
    // Shrinks from wherever its growth stood when it was removed.
    const double from = grownScale(*row.leftAt - row.appearedAt);
    // Starts at the scale reached when the node left and ends at kVanishedScale; 2.5 s after
    // leaving, the curve is given 0.5.
    const double gone = geometry::easeInOut((time - *row.leftAt) / seconds(Animations::nodeRemovalAnimation));
    return from + (geometry::kVanishedScale - from) * gone;
}

double AboutWindowNodeAnimator::highlight(const Row& row, double time) const {
    const double to = row.node.isHighlighted ? 1 : 0;
    const double progress = geometry::easeInOut((time - row.highlightAt) / seconds(Animations::nodeFlashAnimation));
    // Covers both directions: the target is 1 or 0, and highlightFrom is where the last change
    // began.
    return row.highlightFrom + (to - row.highlightFrom) * progress;
}

int AboutWindowNodeAnimator::rowCount(const QModelIndex& parent) const {
    // The list is flat, so a valid parent has no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant AboutWindowNodeAnimator::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const auto& row = rows_[static_cast<std::size_t>(index.row())];
    // Breathing runs on the row's own age, so a node added again starts it afresh.
    const double elapsed = time_ - row.appearedAt;
    const auto nodeIndex = row.node.index;
    switch (role) {
    case NodeIdRole: return QString::fromStdString(row.node.id);
    case NodeIndexRole: return QVariant::fromValue(nodeIndex);
    case IsHeroNodeRole: return row.node.isHeroNode;
    case DiameterRole:
        return geometry::breathing(row.baseDiameter, row.baseDiameter * geometry::kExpansionAmount, elapsed,
                                   geometry::kDiameterPeriod, geometry::kDiameterDelayPerIndex * static_cast<double>(nodeIndex));
    case DistanceRole: {
        // The hero's base of 0 makes its expansion 0 as well, which keeps it at the centre.
        const double base = row.node.isHeroNode ? 0 : geometry::baseDistance(nodeIndex);
        return geometry::breathing(base, base * geometry::kExpansionAmount, elapsed, geometry::kDistancePeriod,
                                   geometry::kDistanceDelayPerIndex * static_cast<double>(nodeIndex));
    }
    case AngleRole: return geometry::angle(nodeIndex);
    case ScaleRole: return scale(row, time_);
    case OpacityRole: {
        // The fade runs with the scale: 0 at the centre, 1 when grown.
        const double value = scale(row, time_);
        // The scale ends at kVanishedScale, so that value and below are mapped to fully
        // transparent.
        return value <= geometry::kVanishedScale ? 0.0 : value;
    }
    case HighlightRole: return highlight(row, time_);
    default: return {};
    }
}

// nodeScale and nodeOpacity stay distinct from the scale and opacity that a QML Item already has.
QHash<int, QByteArray> AboutWindowNodeAnimator::roleNames() const {
    return {{NodeIdRole, "nodeId"},     {NodeIndexRole, "nodeIndex"}, {IsHeroNodeRole, "isHeroNode"},
            {DiameterRole, "diameter"}, {DistanceRole, "distance"},   {AngleRole, "angle"},
            {ScaleRole, "nodeScale"},   {OpacityRole, "nodeOpacity"}, {HighlightRole, "highlight"}};
}

} // namespace Wexlo

#pragma once

// What the live picture's views draw at a moment: one row per node shown
// (a removed node stays while it shrinks away), with its diameter,
// distance, angle, scale, opacity and highlight at `time`, and the
// picture's spin, turn and tilt. Time comes from outside (an
// AboutWindowAnimationClock), so a frozen clock freezes the picture.
//
// GUARANTEES
// - Rows are keyed by node id: an update keeps the row (and its view), so a
//   node's drawn diameter keeps its first RSSI while its highlight follows.
// - A new node grows from the centre over the insertion animation; a
//   removed one shrinks into it over the removal animation, then its row
//   goes. A node added again while shrinking grows again.
// - Highlight and head pose move from where they stand to the new value
//   over the flash and pose animations.
//
//   AboutWindowNodeAnimator { nodes: viewModel.nodes; headPose: viewModel.headPose; time: clock.time }

#include "Wexlo/About/AboutWindowNode.hpp"

#include "WexCore/Feeds/RMQuaternion.hpp"

#include <QAbstractListModel>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace Wexlo {

class AboutWindowNodeAnimator : public QAbstractListModel {
    Q_OBJECT
    Q_PROPERTY(QVariantList nodes READ nodes WRITE setNodes NOTIFY nodesChanged)
    Q_PROPERTY(QVariantMap headPose READ headPose WRITE setHeadPose NOTIFY headPoseChanged)
    Q_PROPERTY(double time READ time WRITE setTime NOTIFY frameChanged)
    Q_PROPERTY(double maxPoseRotationAngleX MEMBER maxPoseRotationAngleX_ NOTIFY frameChanged)
    Q_PROPERTY(double maxPoseRotationAngleY MEMBER maxPoseRotationAngleY_ NOTIFY frameChanged)
    Q_PROPERTY(double spinAngle READ spinAngle NOTIFY frameChanged)
    Q_PROPERTY(double turnAngle READ turnAngle NOTIFY frameChanged)
    Q_PROPERTY(double tiltAngle READ tiltAngle NOTIFY frameChanged)

public:
    enum Role {
        NodeIdRole = Qt::UserRole + 1,
        NodeIndexRole,
        IsHeroNodeRole,
        DiameterRole,
        // From the centre along both axes (√2 × this from the centre).
        DistanceRole,
        AngleRole,
        ScaleRole,
        OpacityRole,
        // 0 (plain) to 1 (highlighted).
        HighlightRole,
    };

    explicit AboutWindowNodeAnimator(QObject* parent = nullptr);

    // Each node as a map with the record's field names.
    static QVariantMap toVariant(const AboutWindowNode& node);
    static QVariantMap toVariant(const WexCore::RMQuaternion& pose);

    QVariantList nodes() const { return nodes_; }
    void setNodes(const QVariantList& nodes);
    QVariantMap headPose() const;
    void setHeadPose(const QVariantMap& pose);
    double time() const { return time_; }
    void setTime(double time);

    double spinAngle() const;
    double turnAngle() const;
    double tiltAngle() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void nodesChanged();
    void headPoseChanged();
    void frameChanged();

private:
    struct Row {
        AboutWindowNode node;
        double appearedAt = 0;
        std::optional<double> leftAt{};
        double baseDiameter = 0;
        double highlightFrom = 0;
        double highlightAt = 0;
    };

    double scale(const Row& row, double time) const;
    double highlight(const Row& row, double time) const;
    WexCore::RMQuaternion pose(double time) const;

    QVariantList nodes_;
    std::vector<Row> rows_;
    double time_ = 0;
    double maxPoseRotationAngleX_ = 90;
    double maxPoseRotationAngleY_ = 180;
    WexCore::RMQuaternion poseFrom_{}, poseTo_{};
    double poseAt_ = 0;
};

} // namespace Wexlo

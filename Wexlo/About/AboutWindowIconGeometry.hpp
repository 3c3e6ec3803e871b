#pragma once

// The icon's shapes for QML (singleton AboutWindowIconGeometry of
// Wexlo.About): the circles of DonutShape and SatelliteShape for a
// rectangle, as {centerX, centerY, radius} maps (the donut: {outer, inner}).

#include <QObject>
#include <QRectF>
#include <QVariantMap>

namespace Wexlo {

class AboutWindowIconGeometry : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    Q_INVOKABLE QVariantMap donut(const QRectF& rect, double holeSize) const;
    Q_INVOKABLE QVariantMap satellite(const QRectF& rect, double size, double orbitRadius, double angle) const;
};

} // namespace Wexlo

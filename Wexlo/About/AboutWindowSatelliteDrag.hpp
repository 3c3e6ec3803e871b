#pragma once

// One satellite's drag for QML: the QML view sets angle, maxDimension and
// the content model (its clock and haptics), calls update() with the drag's
// translation on each pointer move and end() on release, and draws the
// satellite by offset and sizeMultiplier.
//
//   AboutWindowSatelliteDrag { angle: Math.PI / 2; maxDimension: d; environment: aboutContent }

#include "Wexlo/About/AboutWindowSatellite.hpp"

#include <QObject>
#include <QPointer>

#include <optional>

namespace Wexlo {

class AboutWindowContentModel;

class AboutWindowSatelliteDrag : public QObject {
    Q_OBJECT
    Q_PROPERTY(double angle READ angle WRITE setAngle NOTIFY geometryChanged)
    Q_PROPERTY(double maxDimension READ maxDimension WRITE setMaxDimension NOTIFY geometryChanged)
    Q_PROPERTY(QObject* environment READ environment WRITE setEnvironment NOTIFY geometryChanged)
    Q_PROPERTY(double offsetX READ offsetX NOTIFY stateChanged)
    Q_PROPERTY(double offsetY READ offsetY NOTIFY stateChanged)
    Q_PROPERTY(double sizeMultiplier READ sizeMultiplier NOTIFY stateChanged)
    Q_PROPERTY(bool dragging READ dragging NOTIFY stateChanged)
    Q_PROPERTY(bool detached READ detached NOTIFY stateChanged)

public:
    explicit AboutWindowSatelliteDrag(QObject* parent = nullptr);

    double angle() const { return angle_; }
    void setAngle(double angle);
    double maxDimension() const { return maxDimension_; }
    void setMaxDimension(double maxDimension);
    QObject* environment() const;
    void setEnvironment(QObject* environment);

    double offsetX() const { return state().offset.width; }
    double offsetY() const { return state().offset.height; }
    double sizeMultiplier() const { return state().sizeMultiplier; }
    bool dragging() const { return state().isDragging; }
    bool detached() const { return state().isDetached; }

    Q_INVOKABLE void update(double translationX, double translationY);
    Q_INVOKABLE void end();

signals:
    void geometryChanged();
    void stateChanged();

private:
    const AboutWindowSatellite::DragState& state() const;
    // A fresh satellite for the current geometry, unless a drag is running.
    void remake();

    double angle_ = 0;
    double maxDimension_ = 0;
    QPointer<AboutWindowContentModel> environment_;
    std::optional<AboutWindowSatellite> satellite_;
};

} // namespace Wexlo

/*
 * Exposes one satellite to QML. Each setter stores its value and rebuilds the satellite through
 * remake(), and update() and end() forward the drag to it and signal the new state. Without a
 * content model there is no satellite and the state reads as at rest.
 */
#include "Wexlo/About/AboutWindowSatelliteDrag.hpp"

#include "Wexlo/About/AboutWindowContentModel.hpp"

namespace Wexlo {

AboutWindowSatelliteDrag::AboutWindowSatelliteDrag(QObject* parent) : QObject(parent) {}

void AboutWindowSatelliteDrag::setAngle(double angle) {
    angle_ = angle;
    remake();
}

void AboutWindowSatelliteDrag::setMaxDimension(double maxDimension) {
    maxDimension_ = maxDimension;
    remake();
}

QObject* AboutWindowSatelliteDrag::environment() const { return environment_; }

void AboutWindowSatelliteDrag::setEnvironment(QObject* environment) {
    // An object of another type casts to null, which clears the environment.
    environment_ = qobject_cast<AboutWindowContentModel*>(environment);
    remake();
}

const AboutWindowSatellite::DragState& AboutWindowSatelliteDrag::state() const {
    static const AboutWindowSatellite::DragState atRest{};
    return satellite_ ? satellite_->state() : atRest;
}

void AboutWindowSatelliteDrag::remake() {
    // A running drag keeps its satellite; replacing it would lose the offset and detached state
    // under the pointer.
    if (satellite_ && satellite_->state().isDragging) return;
    if (environment_) {
        satellite_.emplace(angle_, maxDimension_, environment_->environment().clock);
    } else {
        satellite_.reset();
    }
    emit geometryChanged();
    emit stateChanged();
}

void AboutWindowSatelliteDrag::update(double translationX, double translationY) {
    // The QPointer turns null when the model is destroyed, even while a satellite remains.
    if (!satellite_ || !environment_) return;
    const auto& environment = environment_->environment();
    satellite_->update({translationX, translationY}, environment.clock, *environment.haptics);
    emit stateChanged();
}

void AboutWindowSatelliteDrag::end() {
    if (!satellite_) return;
    satellite_->end();
    emit stateChanged();
}

} // namespace Wexlo

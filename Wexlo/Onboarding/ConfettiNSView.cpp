/*
 * Takes one layer out of the package's asset, shows it under this item and keeps its size, emitter
 * positions and birth rates up to date. make() runs when the QML component completes and reads the
 * component and package; once it has succeeded their setters do nothing, while the amount can
 * still change. Geometry changes only ask for a polish, and updatePolish() does the layout.
 */
#include "Wexlo/Onboarding/ConfettiNSView.hpp"

#include "Wexlo/Onboarding/OnboardingConfettiPackage.hpp"

#include <QQmlEngine>
#include <QQuickWindow>

#include <chrono>
#include <cmath>

namespace Wexlo {

namespace {

constexpr const char* kEmitterPosition = "emitterPosition";

// Searches direct children only. A null parent gives null, so an absent asset ends in the same
// fallbacks as an absent part.
QQuickItem* childNamed(QQuickItem* parent, const char* name) {
    if (!parent) return nullptr;
    for (QQuickItem* child : parent->childItems()) {
        if (child->objectName() == QLatin1String(name)) return child;
    }
    return nullptr;
}

// An emitter keeps the geometry its position gives it.
bool isEmitter(const QQuickItem* item) { return item->property(kEmitterPosition).isValid(); }

void fill(QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
        // Skips the emitter together with everything below it.
        if (isEmitter(child)) continue;
        child->setPosition({0, 0});
        child->setSize(item->size());
        fill(child);
    }
}

// Seconds on the monotonic clock, as a layer's media time.
double currentMediaTime() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

ConfettiNSView::ConfettiNSView(QQuickItem* parent) : QQuickItem(parent) {
    setAcceptedMouseButtons(Qt::NoButton);
    setAcceptHoverEvents(false);
    setAcceptTouchEvents(false);
}

void ConfettiNSView::setAmount(ConfettiAmount amount) {
    if (amount == amount_) return;
    amount_ = amount;
    emit amountChanged();
    // Before make() the amount is only stored, and make() writes it itself.
    if (made_) applyBirthRates();
}

void ConfettiNSView::setAmountValue(int value) {
    // Positions 0 to 3 are accepted; -1 or 4 leaves the amount as it was instead of casting to a
    // value the enum does not name.
    if (value < 0 || value > static_cast<int>(ConfettiAmount::overkill)) return;
    setAmount(static_cast<ConfettiAmount>(value));
}

void ConfettiNSView::setComponentValue(int value) {
    if (made_ || value < 0 || value > static_cast<int>(Component::foreground)) return;
    if (static_cast<Component>(value) == component_) return;
    component_ = static_cast<Component>(value);
    emit componentChanged();
}

void ConfettiNSView::setPackage(OnboardingConfettiPackage* package) {
    if (made_ || package == package_) return;
    package_ = package;
    emit packageChanged();
}

bool ConfettiNSView::contains(const QPointF&) const { return false; }

void ConfettiNSView::componentComplete() {
    QQuickItem::componentComplete();
    make();
}

void ConfettiNSView::make() {
    // Without a package or an engine the view stays unmade and its setters keep working.
    if (made_ || !package_) return;
    auto* engine = qmlEngine(this);
    if (!engine) return;
    made_ = true;
    asset_ = package_->assetLayer(*engine);
    switch (component_) {
    case Component::base: layer_ = source(); break;
    case Component::background: layer_ = filter(background_, "backgroundFilter"); break;
    case Component::foreground: layer_ = filter(foreground_, "foregroundFilter"); break;
    }
    if (layer_) {
        layer_->setParentItem(this);
        // The parent item makes the part draw here; the QObject parent ties its lifetime to this
        // view.
        layer_->setParent(this);
    }
    applyBirthRates();
    polish();
    // Made inside a window already: that was its joining.
    if (window()) restartAnimation();
}

QQuickItem* ConfettiNSView::source() {
    if (!source_) {
        QQuickItem* found = childNamed(asset_, "source");
        // Remembered because the base view moves the source out of the asset, where a second
        // search by name would miss it. An empty item stands in for a missing source.
        source_ = QPointer<QQuickItem>(found ? found : new QQuickItem(this));
    }
    return *source_;
}

QQuickItem* ConfettiNSView::leftEmitter() {
    // A null result is remembered too, so a missing emitter is searched for only once.
    if (!left_) left_ = QPointer<QQuickItem>(childNamed(source(), "confetti.left"));
    return *left_;
}

QQuickItem* ConfettiNSView::rightEmitter() {
    if (!right_) right_ = QPointer<QQuickItem>(childNamed(source(), "confetti.right"));
    return *right_;
}

QQuickItem* ConfettiNSView::filter(std::optional<QPointer<QQuickItem>>& slot, const char* name) {
    if (!slot) {
        QQuickItem* found = childNamed(asset_, name);
        slot = QPointer<QQuickItem>(found ? found : new QQuickItem(this));
    }
    return *slot;
}

void ConfettiNSView::applyBirthRates() {
    const double rate = birthRate(amount_);
    ++birthRateWrites_;
    for (const auto& [emitter, cell] : {std::pair{leftEmitter(), "leftCell"}, std::pair{rightEmitter(), "rightCell"}}) {
        if (!emitter) continue;
        if (QObject* found = emitter->findChild<QObject*>(QLatin1String(cell), Qt::FindDirectChildrenOnly)) {
            found->setProperty("birthRate", rate);
        }
    }
}

void ConfettiNSView::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) {
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    polish();
}

void ConfettiNSView::updatePolish() {
    if (!layer_) return;
    layer_->setPosition({0, 0});
    layer_->setSize(size());
    fill(layer_);
    QQuickItem* left = leftEmitter();
    QQuickItem* right = rightEmitter();
    if (left && right) {
        const QPointF from = left->property(kEmitterPosition).toPointF();
        // Mirrors the left emitter beyond the right edge: with a width of 460 and the left one at
        // (-20, 10), the right one goes to (480, 10).
        right->setProperty(kEmitterPosition, QPointF(width() + std::abs(from.x()), from.y()));
    }
}

void ConfettiNSView::itemChange(ItemChange change, const ItemChangeData& value) {
    QQuickItem::itemChange(change, value);
    // A null window means the item is leaving its scene. Joining before make() does nothing, as
    // there is no layer yet, so make() restarts the animation itself when a window is already
    // there.
    if (change == ItemSceneChange && value.window) restartAnimation();
}

void ConfettiNSView::restartAnimation() {
    if (!layer_) return;
    layer_->setProperty("beginTime", currentMediaTime());
    layer_->setProperty("speed", 1.0);
    for (QObject* object : layer_->findChildren<QObject*>()) {
        // Matched by class name and restarted by method name, so no C++ type for the particle
        // system is needed here.
        if (object->inherits("QQuickParticleSystem")) QMetaObject::invokeMethod(object, "restart");
    }
}

} // namespace Wexlo

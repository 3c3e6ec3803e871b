/*
 * Loads a QML component at most once and hands the same root item to later callers, with an empty
 * item standing in when creation yields no QQuickItem. The loaded_ flag governs it: the first
 * assetLayer() call sets it, and from then on setSource() is ignored.
 */
#include "Wexlo/Onboarding/OnboardingConfettiPackage.hpp"

#include <QQmlComponent>

namespace Wexlo {

const QUrl& OnboardingConfettiPackage::defaultSource() {
    static const QUrl source("qrc:/wexlo-qml/Wexlo/Onboarding/OnboardingConfetti.qml");
    return source;
}

OnboardingConfettiPackage::OnboardingConfettiPackage(QObject* parent) : QObject(parent), source_(defaultSource()) {}

// The QPointer turns null if the item was destroyed elsewhere, so this delete then does nothing.
OnboardingConfettiPackage::~OnboardingConfettiPackage() { delete assetLayer_.data(); }

void OnboardingConfettiPackage::setSource(const QUrl& source) {
    if (loaded_ || source == source_) return;
    source_ = source;
    emit sourceChanged();
}

QQuickItem* OnboardingConfettiPackage::assetLayer(QQmlEngine& engine) {
    if (loaded_) return assetLayer_;
    loaded_ = true;
    // Synchronous: the layer views take their parts at once.
    QQmlComponent component(&engine, source_, QQmlComponent::PreferSynchronous);
    QObject* root = component.isReady() ? component.create() : nullptr;
    auto* item = qobject_cast<QQuickItem*>(root);
    // Reached both for a null root and for a root that is not a QQuickItem.
    if (!item) {
        // A broken package shows nothing, silently.
        delete root;
        item = new QQuickItem();
    }
    QQmlEngine::setObjectOwnership(item, QQmlEngine::CppOwnership);
    assetLayer_ = item;
    return item;
}

} // namespace Wexlo

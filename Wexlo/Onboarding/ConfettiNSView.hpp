#pragma once

// One layer of the confetti (the base, the background filter or the
// foreground filter), as a Qt Quick item that takes its part out of the
// shared package (OnboardingConfettiPackage) when it is made.
//
// GUARANTEES
// - The five parts (source, the two emitters, the two filters) are looked
//   up once, on first use; a missing source or filter is an empty item, a
//   missing emitter is absent and its birth rate is skipped.
// - Birth rates are written to both cells when the view is made and then
//   only when the amount changes.
// - Every layout fills the view with its part and every item below it
//   (emitters keep the geometry their position gives them); the right
//   emitter's position is (width + |x of the left one|, y of the left one).
// - Joining a window sets its part's beginTime to the current media time
//   and speed to 1 and restarts its particle systems; leaving changes
//   neither.
// - It takes no clicks or hovering: they reach what lies beneath.
//
// Named after the layer view it stands for; QML makes it only through
// ConfettiRepresentable.

#include "Wexlo/Onboarding/ConfettiAmount.hpp"
#include "Wexlo/Onboarding/OnboardingConfettiPackage.hpp"

#include <QPointer>
#include <QQuickItem>

#include <optional>

namespace Wexlo {

class ConfettiNSView : public QQuickItem {
    Q_OBJECT
    Q_PROPERTY(int amount READ amountValue WRITE setAmountValue NOTIFY amountChanged)
    Q_PROPERTY(int component READ componentValue WRITE setComponentValue NOTIFY componentChanged)
    // "package" is reserved in QML.
    Q_PROPERTY(Wexlo::OnboardingConfettiPackage* confettiPackage READ package WRITE setPackage NOTIFY packageChanged)

public:
    enum class Component { base, background, foreground };

    explicit ConfettiNSView(QQuickItem* parent = nullptr);

    ConfettiAmount amount() const { return amount_; }
    void setAmount(ConfettiAmount amount);
    int amountValue() const { return static_cast<int>(amount_); }
    void setAmountValue(int value);
    int componentValue() const { return static_cast<int>(component_); }
    void setComponentValue(int value);
    OnboardingConfettiPackage* package() const { return package_; }
    void setPackage(OnboardingConfettiPackage* package);

    // The part this view shows (none before it is made).
    QQuickItem* componentLayer() const { return layer_; }
    // How many times the birth rates were written (for tests).
    int birthRateWritesForTesting() const { return birthRateWrites_; }

    bool contains(const QPointF& point) const override;

signals:
    void amountChanged();
    void componentChanged();
    void packageChanged();

protected:
    void componentComplete() override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void updatePolish() override;

private:
    // Takes the part out of the package and writes the birth rates, once.
    void make();
    QQuickItem* source();
    QQuickItem* leftEmitter();
    QQuickItem* rightEmitter();
    QQuickItem* filter(std::optional<QPointer<QQuickItem>>& slot, const char* name);
    void applyBirthRates();
    void restartAnimation();

    ConfettiAmount amount_ = ConfettiAmount::regular;
    Component component_ = Component::base;
    QPointer<OnboardingConfettiPackage> package_;
    QPointer<QQuickItem> asset_;
    QPointer<QQuickItem> layer_;
    bool made_ = false;
    int birthRateWrites_ = 0;
    // Resolved once; an empty optional: not looked up yet.
    std::optional<QPointer<QQuickItem>> source_;
    std::optional<QPointer<QQuickItem>> left_;
    std::optional<QPointer<QQuickItem>> right_;
    std::optional<QPointer<QQuickItem>> background_;
    std::optional<QPointer<QQuickItem>> foreground_;
};

} // namespace Wexlo

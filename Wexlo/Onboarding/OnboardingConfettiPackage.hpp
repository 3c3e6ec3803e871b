#pragma once

// The confetti package shared by one modifier's three layer views: the
// root item of the QML package (OnboardingConfetti.qml among the
// application's resources), loaded once, on the first read. A package that
// is missing, does not load or has no root item gives an empty item:
// nothing is shown and nothing is reported.
//
// The package's root holds, by objectName: "source" (holding the emitters
// "confetti.left" and "confetti.right", whose cells "leftCell" and
// "rightCell" carry `birthRate`), "backgroundFilter" and
// "foregroundFilter". Each layer view takes its part out of the root.

#include <QObject>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QUrl>

namespace Wexlo {

class OnboardingConfettiPackage : public QObject {
    Q_OBJECT
    // The package file; default: the application's own.
    Q_PROPERTY(QUrl source READ source WRITE setSource NOTIFY sourceChanged)

public:
    static const QUrl& defaultSource();

    explicit OnboardingConfettiPackage(QObject* parent = nullptr);
    ~OnboardingConfettiPackage() override;

    QUrl source() const { return source_; }
    // Only before the first read of assetLayer().
    void setSource(const QUrl& source);

    // The package's root item (an empty item when loading failed), made in
    // `engine` at the first call; the package owns it.
    QQuickItem* assetLayer(QQmlEngine& engine);

signals:
    void sourceChanged();

private:
    QUrl source_;
    QPointer<QQuickItem> assetLayer_;
    bool loaded_ = false;
};

} // namespace Wexlo

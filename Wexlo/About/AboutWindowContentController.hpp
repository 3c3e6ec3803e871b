#pragma once

// Builds the about window's views into its hosting view: the root view
// (AboutWindowRootView.qml) centred in the window, with the reveal
// sequence, the card's content model and the live picture's model. The node
// provider and the picture's model are made once, with the views, and live
// as long as the controller.

#include "Wexlo/About/AboutWindowEnvironment.hpp"

#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QRectF>

#include <memory>

class QQmlEngine;

namespace Wexlo {

class AboutWindowAnimationClock;
class AboutWindowContentModel;
class AboutWindowNodeAnimationViewModel;
class AboutWindowRevealSequence;

class AboutWindowContentController : public QObject {
    Q_OBJECT

public:
    AboutWindowContentController(const AboutWindowEnvironment& environment, QObject* parent = nullptr);
    ~AboutWindowContentController() override;

    // Makes the views inside `host` (once).
    void loadView(QQuickItem* host);

    QQuickItem* view() const { return view_; }
    AboutWindowRevealSequence* reveal() const { return reveal_; }
    // The card and its icon, in window coordinates.
    QRectF cardRect() const;
    std::shared_ptr<AboutWindowNodeProvider> nodeProvider();
    std::shared_ptr<AboutWindowNodeAnimationViewModel> animationViewModel();

private:
    const AboutWindowEnvironment environment_;
    std::unique_ptr<QQmlEngine> engine_;
    std::shared_ptr<AboutWindowNodeProvider> nodeProvider_;
    std::shared_ptr<AboutWindowNodeAnimationViewModel> animationViewModel_;
    AboutWindowRevealSequence* reveal_ = nullptr;
    AboutWindowContentModel* content_ = nullptr;
    AboutWindowAnimationClock* pictureClock_ = nullptr;
    QPointer<QQuickItem> view_;
};

} // namespace Wexlo

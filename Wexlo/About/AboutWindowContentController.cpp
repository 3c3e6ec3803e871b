/*
 * Builds the about window's QML scene and the objects it reads. Loading creates an engine,
 * registers the modules, makes the reveal, content, clock and picture models, then creates the
 * root view with them as initial properties and hangs it in the host item. The environment's
 * values and callbacks feed each of these steps. The controller owns the engine, the models and
 * the view, and their order of destruction matters.
 */
#include "Wexlo/About/AboutWindowContentController.hpp"

#include "Wexlo/About/AboutViews.hpp"
#include "Wexlo/About/AboutWindowAnimationClock.hpp"
#include "Wexlo/About/AboutWindowContentModel.hpp"
#include "Wexlo/About/AboutWindowNodeAnimationViewModel.hpp"
#include "Wexlo/About/AboutWindowNodeAnimationViewModelAdapter.hpp"
#include "Wexlo/About/AboutWindowRevealSequence.hpp"

#include "feedback-ui/TellkitModule.hpp"

#include "platform/ui/QmlModule.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QVariantMap>

namespace Wexlo {

namespace {

constexpr auto kRootView = "qrc:/wexlo-qml/Wexlo/About/AboutWindowRootView.qml";

} // namespace

AboutWindowContentController::AboutWindowContentController(const AboutWindowEnvironment& environment, QObject* parent)
    : QObject(parent), environment_(environment) {}

AboutWindowContentController::~AboutWindowContentController() {
    // The views go before the engine that made them.
    delete view_.data();
}

std::shared_ptr<AboutWindowNodeProvider> AboutWindowContentController::nodeProvider() {
    // Made on first use and then shared; with no factory set the answer is null.
    if (!nodeProvider_ && environment_.makeNodeProvider) nodeProvider_ = environment_.makeNodeProvider();
    return nodeProvider_;
}

std::shared_ptr<AboutWindowNodeAnimationViewModel> AboutWindowContentController::animationViewModel() {
    // Without a provider nothing is stored, so the next call tries again.
    if (!animationViewModel_) {
        if (auto provider = nodeProvider()) animationViewModel_ = AboutWindowNodeAnimationViewModel::make(provider);
    }
    return animationViewModel_;
}

void AboutWindowContentController::loadView(QQuickItem* host) {
    if (view_ != nullptr) return;
    engine_ = std::make_unique<QQmlEngine>();
    // Modules are added before the component is made, because its imports are resolved while it
    // loads.
    addAboutViews(*engine_);
    TellkitUI::addModule(*engine_, {.workspace = environment_.workspace});
    platform::ui::setThemeOSMajorVersion(*engine_, environment_.supportsLiquidGlass ? 26 : 15);

    reveal_ = new AboutWindowRevealSequence(environment_.clock,
                                            environment_.supportsLiquidGlass ? AboutWindowRevealSequence::IconAnimation::yes
                                                                             : AboutWindowRevealSequence::IconAnimation::no,
                                            this);
    content_ = new AboutWindowContentModel(
        environment_, AboutWindowModel::fromBuildSettings(),
        environment_.links ? environment_.links->linkGroups() : std::vector<AboutLinkGroup>{}, this);
    pictureClock_ = new AboutWindowAnimationClock(environment_.clock, this);
    // Stays null when there is no provider, and the root view then receives a null pictureModel.
    QObject* pictureModel = nullptr;
    if (auto model = animationViewModel()) pictureModel = new AboutWindowNodeAnimationViewModelAdapter(model, this);

    QQmlComponent component(engine_.get(), QUrl(kRootView));
    // Initial properties are set before creation completes, so the view's bindings and completion
    // handlers already find them.
    auto* object = component.createWithInitialProperties(
        QVariantMap{{"reveal", QVariant::fromValue<QObject*>(reveal_)},
                    {"content", QVariant::fromValue<QObject*>(content_)},
                    {"pictureModel", QVariant::fromValue(pictureModel)},
                    {"pictureClock", QVariant::fromValue<QObject*>(pictureClock_)},
                    {"animationDuration", environment_.animationMilliseconds},
                    {"darkScheme", environment_.darkScheme}});
    view_ = qobject_cast<QQuickItem*>(object);
    if (view_ == nullptr) {
        qWarning("The about window's views did not load: %s", qPrintable(component.errorString()));
        // Deleting covers a root object that is not a QQuickItem; after a failed creation the
        // pointer is null.
        delete object;
        return;
    }
    // Keeps the QML engine's garbage collector away from the view, which the destructor deletes.
    QQmlEngine::setObjectOwnership(view_, QQmlEngine::CppOwnership);
    // Only places the view in the scene; the host does not become its owner.
    view_->setParentItem(host);
}

QRectF AboutWindowContentController::cardRect() const {
    auto* chrome = view_ != nullptr ? view_->findChild<QQuickItem*>(QStringLiteral("chrome")) : nullptr;
    if (chrome == nullptr) return {};
    // Mapping goes through all parent items, so the result is in the window's own coordinates, as
    // an input mask needs.
    return chrome->mapRectToScene(QRectF(0, 0, chrome->width(), chrome->height()));
}

} // namespace Wexlo

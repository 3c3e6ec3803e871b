#include "Wexlo/Qt/UninstallScreen.hpp"

#include "Wexlo/Qt/AppUiResources.hpp"

#include "WexUI/Qt/WindowModifiers.hpp"

#include "platform/ui/QmlModule.hpp"

#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QVariantMap>

namespace Wexlo {

namespace {

// Runs fn on the screen's thread while the screen lives.
template <class F>
void onScreen(UninstallScreen* screen, F fn) {
    QMetaObject::invokeMethod(screen, [guard = QPointer<UninstallScreen>(screen), fn = std::move(fn)] {
        if (guard) fn(*guard);
    });
}

} // namespace

UninstallScreen::UninstallScreen(std::shared_ptr<UninstallFlow> flow, std::optional<std::string> initialStepID,
                                 std::function<void(UninstallFlow&)> customizeFlow, QWidget* parent)
    : QQuickWidget(parent), flow_(std::move(flow)), initialStepID_(std::move(initialStepID)),
      customizeFlow_(std::move(customizeFlow)) {
    initAppUiResources();
    setObjectName("uninstallScreen");
    for (const auto& kind : flow_->viewModel()->availableKinds()) {
        kinds_.push_back(QVariantMap{{"id", QString::fromStdString(kind.id)},
                                     {"title", QString::fromStdString(kind.localizedTitle)},
                                     {"description", QString::fromStdString(kind.localizedDescription)}});
    }
    observations_.push_back(flow_->stepChanges().sink([this](const WexUI::OnboardingStepPtr& step) {
        const QString id = step ? QString::fromStdString(step->id()) : QString();
        const double minimum = step ? step->minimumContentHeight().value_or(WexUI::OnboardingStep::kDefaultMinimumContentHeight)
                                    : WexUI::OnboardingStep::kDefaultMinimumContentHeight;
        onScreen(this, [id, minimum](UninstallScreen& screen) {
            WexUI::onboardingContentHeight(screen, minimum);
            if (screen.stepID_ == id) return;
            screen.stepID_ = id;
            emit screen.stepChanged();
        });
    }));
    observations_.push_back(UninstallIntroStep::processWide()->selectedKind().sink([this](const std::optional<UninstallKind>& kind) {
        const QString id = kind ? QString::fromStdString(kind->id) : QString();
        onScreen(this, [id](UninstallScreen& screen) {
            if (screen.selectedKindID_ == id) return;
            screen.selectedKindID_ = id;
            emit screen.selectedKindChanged();
        });
    }));

    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setFixedWidth(460);
    platform::ui::addUiModule(*engine());
    rootContext()->setContextProperty("screen", this);
    setSource(QUrl("qrc:/WexloApp/UninstallScreen.qml"));
}

UninstallScreen::~UninstallScreen() = default;

// The choice lives on the flow's main queue: the calls from QML go there.
void UninstallScreen::selectKind(const QString& id) {
    flow_->mainQueue().async([flow = flow_, id = id.toStdString()] {
        for (const auto& kind : flow->viewModel()->availableKinds()) {
            if (kind.id == id) UninstallIntroStep::processWide()->setSelectedKind(kind);
        }
    });
}

void UninstallScreen::selectNextKind() {
    flow_->mainQueue().async([] { UninstallIntroStep::processWide()->selectNextKind(); });
}

void UninstallScreen::selectPreviousKind() {
    flow_->mainQueue().async([] { UninstallIntroStep::processWide()->selectPreviousKind(); });
}

void UninstallScreen::showEvent(QShowEvent* event) {
    QQuickWidget::showEvent(event);
    if (std::exchange(shown_, true)) return;
    flow_->mainQueue().async([flow = flow_, customize = customizeFlow_, initial = initialStepID_] {
        if (customize) customize(*flow);
        if (initial) flow->go(*initial);
    });
}

} // namespace Wexlo

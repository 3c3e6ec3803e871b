/*
 * Bridges an uninstall flow to a Qt Quick form. Changes of the flow's step and of the intro step's
 * selected kind arrive through two subscriptions, are reduced to plain values, and are applied on
 * the screen's thread, where property signals update the QML. Choices made in QML travel the other
 * way, posted to the flow's main queue, and come back through the selection subscription instead
 * of being written to the screen directly. The flow must not be null.
 */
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
    // With the screen as context, the call runs at once on the screen's own thread and is queued
    // from another one. The QPointer is tested when the call runs, since the screen may have been
    // destroyed by then.
    QMetaObject::invokeMethod(screen, [guard = QPointer<UninstallScreen>(screen), fn = std::move(fn)] {
        if (guard) fn(*guard);
    });
}

} // namespace

UninstallScreen::UninstallScreen(std::shared_ptr<UninstallFlow> flow, std::optional<std::string> initialStepID,
                                 std::function<void(UninstallFlow&)> customizeFlow, QWidget* parent)
    : QQuickWidget(parent),
      steps_{.flow = std::move(flow), .initialStepID = std::move(initialStepID), .customizeFlow = std::move(customizeFlow)} {
    initAppUiResources();
    setObjectName("uninstallScreen");
    // Read once, before the QML loads: the kinds property is CONSTANT, so QML would not notice
    // later changes.
    for (const auto& kind : steps_.flow->viewModel()->availableKinds()) {
        kinds_.push_back(QVariantMap{{"id", QString::fromStdString(kind.id)},
                                     {"title", QString::fromStdString(kind.localizedTitle)},
                                     {"description", QString::fromStdString(kind.localizedDescription)}});
    }
    // Only the id and the height are passed on, not the step itself. No current step gives an
    // empty id and the default minimum height.
    observations_.push_back(steps_.flow->stepChanges().sink([this](const WexUI::OnboardingStepPtr& step) {
        const QString id = step ? QString::fromStdString(step->id()) : QString();
        const double minimum = step ? step->minimumContentHeight().value_or(WexUI::OnboardingStep::kDefaultMinimumContentHeight)
                                    : WexUI::OnboardingStep::kDefaultMinimumContentHeight;
        onScreen(this, [id, minimum](UninstallScreen& screen) {
            // The height is applied before the id is compared, so a step that comes again with the
            // same id but another minimum still resizes the screen.
            WexUI::onboardingContentHeight(screen, minimum);
            if (screen.stepID_ == id) return;
            screen.stepID_ = id;
            emit screen.stepChanged();
        });
    }));
    // The selection belongs to the process-wide intro step, not to this flow, so every screen in
    // the process follows the same choice.
    observations_.push_back(UninstallIntroStep::processWide()->selectedKind().sink([this](const std::optional<UninstallKind>& kind) {
        const QString id = kind ? QString::fromStdString(kind->id) : QString();
        onScreen(this, [id](UninstallScreen& screen) {
            if (screen.selectedKindID_ == id) return;
            screen.selectedKindID_ = id;
            emit screen.selectedKindChanged();
        });
    }));

    // The root item takes the widget's size, so the fixed width and the content height set from
    // the step both reach the QML.
    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setFixedWidth(460);
    platform::ui::addUiModule(*engine());
    // Must come before setSource(), because the form's bindings look up "screen" while it loads.
    rootContext()->setContextProperty("screen", this);
    setSource(QUrl("qrc:/WexloApp/UninstallScreen.qml"));
}

UninstallScreen::~UninstallScreen() = default;

// The choice lives on the flow's main queue: the calls from QML go there.
void UninstallScreen::selectKind(const QString& id) {
    // Captures the flow and a copy of the id, not the screen, so the queued call stays valid if
    // the screen goes first. An id that matches no available kind leaves the selection as it was.
    steps_.flow->mainQueue().async([flow = steps_.flow, id = id.toStdString()] {
        for (const auto& kind : flow->viewModel()->availableKinds()) {
            if (kind.id == id) UninstallIntroStep::processWide()->setSelectedKind(kind);
        }
    });
}

void UninstallScreen::selectNextKind() {
    steps_.flow->mainQueue().async([] { UninstallIntroStep::processWide()->selectNextKind(); });
}

void UninstallScreen::selectPreviousKind() {
    steps_.flow->mainQueue().async([] { UninstallIntroStep::processWide()->selectPreviousKind(); });
}

void UninstallScreen::showEvent(QShowEvent* event) {
    QQuickWidget::showEvent(event);
    // Show events come again whenever the window is hidden and reshown, as a modal session does;
    // the flag keeps the first-show task from running twice.
    if (std::exchange(shown_, true)) return;
    WexUI::startFirstShowTask(steps_);
}

} // namespace Wexlo

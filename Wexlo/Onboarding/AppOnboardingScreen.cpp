/*
 * Shows the flow's current step in Qt Quick: step changes reach follow() on the screen's thread,
 * which sets the content height, picks the view kind, makes the models it needs and tells QML
 * through stepChanged(). The constructor subscribes to steps, while the first show starts the
 * flow's task and then subscribes telemetry and deep links. By default a link opened inside
 * onboarding is set on the flow as its deep link and comes back through that subscription to
 * handle(), which opens a document sheet or the feedback form.
 */
#include "Wexlo/Onboarding/AppOnboardingScreen.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Documentation/DocumentationSheet.hpp"
#include "Wexlo/Localization/WexloStrings.hpp"
#include "Wexlo/Onboarding/AppOnboardingAnalyticsStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingInstallStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingIntroStep.hpp"
#include "Wexlo/Onboarding/AppOnboardingIntroStepModel.hpp"
#include "Wexlo/Onboarding/AppOnboardingPermissionsStep.hpp"
#include "Wexlo/Onboarding/OnboardingTelemetryStepSignal.hpp"
#include "Wexlo/Onboarding/OnboardingViews.hpp"
#include "Wexlo/Permissions/PermissionListModel.hpp"

#include "WexUI/Qt/Onboarding/StepScreenOptions.hpp"
#include "WexUI/Qt/WindowModifiers.hpp"
#include "WexUI/WexUILog.hpp"

#include "feedback-ui/TellkitModule.hpp"

#include "platform/ui/UnmappedWindowFollower.hpp"
#include "platform/workspace/SettingsOpener.hpp"

#include "WexBase/Error.hpp"

#include <QQmlContext>
#include <QQmlEngine>

#include <typeinfo>

namespace Wexlo {

namespace {

// Runs fn on the screen's thread while the screen lives.
template <class F>
void onScreen(AppOnboardingScreen* screen, F fn) {
    // Runs fn at once when already on the screen's thread and queues it otherwise; a queued call
    // finds the guard null if the screen has gone.
    QMetaObject::invokeMethod(screen, [guard = QPointer<AppOnboardingScreen>(screen), fn = std::move(fn)] {
        if (guard) fn(*guard);
    });
}

// The launch-reason line's logger, one per process.
const WexFoundation::DiskLog& onLaunchLogger() {
    static const WexFoundation::DiskLog log = WexUI::WexUILog::onboarding().prefixed("OnLaunch");
    return log;
}

// The view of a step, by its exact class (a subclass is not its parent's step).
QString onboardingViewKind(const WexUI::OnboardingStep& step) {
    const auto& type = typeid(step);
    if (type == typeid(AppOnboardingIntroStep)) return QStringLiteral("intro");
    if (type == typeid(AppOnboardingPermissionsStep)) return QStringLiteral("permissions");
    if (type == typeid(AppOnboardingInstallStep)) return QStringLiteral("install");
    if (type == typeid(AppOnboardingAnalyticsStep)) return QStringLiteral("analytics");
    // An unknown step gets a kind of its own, distinct from the empty kind follow() uses for no
    // step. The exact matches above are what make the static casts in follow() valid.
    return QStringLiteral("missing");
}

// The link as the log shows it: "documentation(EULA)", "support".
std::string describe(const OnboardingLink& link) {
    if (const auto* documentation = std::get_if<OnboardingLink::Documentation>(&link.value())) {
        return "documentation(" + rawValue(documentation->item) + ")";
    }
    return "support";
}

} // namespace

AppOnboardingScreen::AppOnboardingScreen(Options options, QWidget* parent)
    : QQuickWidget(parent), options_(std::move(options)),
      logger_(options_.steps.logger.value_or(WexUI::WexUILog::onboarding())) {
    // Checked before anything subscribes, since later code uses these three without testing them.
    if (!options_.steps.flow || !options_.documentation || !options_.sendTelemetry) {
        throw WexBase::Error("AppOnboardingScreen needs its flow, documents and telemetry");
    }
    if (!options_.openOnboardingLink) {
        // Copies of this callback go to the intro model and the sheet, so it holds the flow weakly
        // and does not prolong its life. The flow is locked again inside the queued task because
        // it may end in between.
        options_.openOnboardingLink = [weak = std::weak_ptr<AppOnboardingFlow>(options_.steps.flow)](const OnboardingLink& link) {
            if (const auto flow = weak.lock()) flow->mainQueue().async([weak, link] {
                if (const auto flow = weak.lock()) flow->setDeepLink(link);
            });
        };
    }
    if (!options_.settingsOpener) options_.settingsOpener = std::make_shared<platform::workspace::SettingsOpener>();
    setObjectName("onboardingScreen");

    observations_.push_back(options_.steps.flow->stepChanges().sink([this](const WexUI::OnboardingStepPtr& step) {
        onScreen(this, [step](AppOnboardingScreen& screen) { screen.follow(step); });
    }));

    setResizeMode(QQuickWidget::SizeRootObjectToView);
    setFixedWidth(kWidth);
    // Unmapped by the window manager, the screen draws nothing and its sweep stops.
    new platform::ui::UnmappedWindowFollower(*this);
    addOnboardingViews(*engine());
    // The intro's icon view (AppIconView).
    TellkitUI::addModule(*engine(), {});
    // Set before the source loads, so the QML finds "screen" the first time its bindings run.
    rootContext()->setContextProperty("screen", this);
    setSource(QUrl("qrc:/wexlo-qml/Wexlo/Onboarding/AppOnboardingScreen.qml"));
}

AppOnboardingScreen::~AppOnboardingScreen() {
    // Deliveries end before the members they use; the QML goes before its models.
    observations_.clear();
    setSource(QUrl());
}

// Null until follow() has met an intro step. The screen keeps ownership, as it does of the
// permission list.
QObject* AppOnboardingScreen::introModel() const { return introModel_.get(); }
QObject* AppOnboardingScreen::permissionList() const { return permissionList_.get(); }
QString AppOnboardingScreen::installMessage() const { return QString::fromStdString(WexloStrings::loc_OnboardingInstallMessage()); }
QString AppOnboardingScreen::analyticsMessage() const {
    return QString::fromStdString(WexloStrings::loc_OnboardingAnalyticsMessage());
}

void AppOnboardingScreen::follow(const WexUI::OnboardingStepPtr& step) {
    const double minimum = step ? step->minimumContentHeight().value_or(WexUI::OnboardingStep::kDefaultMinimumContentHeight)
                                : WexUI::OnboardingStep::kDefaultMinimumContentHeight;
    // Applied before the early return below, so even a step delivered again has its height set.
    WexUI::onboardingContentHeight(*this, minimum);
    const QString id = step ? QString::fromStdString(step->id()) : QString();
    const QString kind = step ? onboardingViewKind(*step) : QString();
    // Made for the first intro step and then kept, so coming back to the intro finds the same
    // model.
    if (kind == "intro" && !introModel_) {
        introModel_ = std::make_unique<AppOnboardingIntroStepModel>(AppOnboardingIntroStepModel::Options{
            .step = std::static_pointer_cast<AppOnboardingIntroStep>(step),
            .flow = options_.steps.flow,
            .documentation = options_.documentation,
            .openOnboardingLink = options_.openOnboardingLink,
            .iconSource = options_.iconSource});
    }
    if (kind == "permissions" && step != listedStep_) {
        // Holding the step keeps its address from being reused, so comparing pointers cannot take
        // a new step for the listed one.
        listedStep_ = step;
        permissionList_ = std::make_unique<PermissionListModel>(
            std::static_pointer_cast<AppOnboardingPermissionsStep>(step)->controller(), options_.settingsOpener);
    }
    // The same step delivered twice gives no second signal. A null first step also ends here,
    // because both strings start empty.
    if (kind == stepKind_ && id == stepID_) return;
    stepKind_ = kind;
    stepID_ = id;
    scrollable_ = step && step->wantsScrollableContent();
    emit stepChanged();
}

void AppOnboardingScreen::showEvent(QShowEvent* event) {
    QQuickWidget::showEvent(event);
    // Hiding and showing the window again must not restart the flow or subscribe twice.
    if (std::exchange(shown_, true)) return;
    const auto& flow = options_.steps.flow;
    // Comes before the telemetry subscription, as a step change made after it would be sent as a
    // signal of its own.
    WexUI::startFirstShowTask(options_.steps);
    onLaunchLogger().log("Launch reason: " + rawValue(flow->currentLaunchReason()));
    // Each subscription delivers the value held now first: the current
    // step's signal, and a link that arrived before the window.
    observations_.push_back(flow->stepChanges().sink(
        [send = options_.sendTelemetry, reason = flow->currentLaunchReason()](const WexUI::OnboardingStepPtr& step) {
            // Uses only its own copies, so it needs no hop to the screen's thread. The launch
            // reason is the one read at first show, for later steps too.
            if (step) send(OnboardingTelemetryStepSignal(step->telemetryName(), reason));
        }));
    observations_.push_back(flow->deepLinkChanges().sink([this](const std::optional<OnboardingLink>& link) {
        if (link) onScreen(this, [link = *link](AppOnboardingScreen& screen) { screen.handle(link); });
    }));
}

void AppOnboardingScreen::handle(const OnboardingLink& link) {
    logger_.log("Open onboarding link " + describe(link));
    if (const auto* documentation = std::get_if<OnboardingLink::Documentation>(&link.value())) {
        showDocument(options_.documentation->document(documentation->item));
        return;
    }
    logger_.log("Open onboarding support flow");
    if (options_.presentFeedbackForm) {
        options_.presentFeedbackForm(kSupportFeedbackReason);
    } else {
        logger_.errorLog("No feedback form to present");
    }
}

void AppOnboardingScreen::showDocument(DocumentationDocument document) {
    // A new document replaces the sheet, as a new item replaces a sheet's content.
    if (sheet_) {
        // Disconnected first, so that closing the old sheet does not run the finished handler
        // below. Deletion is deferred because the old sheet may still be handling the click that
        // led here.
        sheet_->disconnect(this);
        sheet_->close();
        sheet_->deleteLater();
    }
    // Copied before the document is moved into the sheet on the next statement.
    sheetDocument_ = document;
    sheet_ = new DocumentationSheet(std::move(document),
                                    {.documentationFolder = options_.documentation->documentationFolder(),
                                     .openOnboardingLink = options_.openOnboardingLink},
                                    window());
    sheet_->setObjectName("documentationSheet");
    connect(sheet_, &QDialog::finished, this, [this, sheet = sheet_.data()] {
        // Only the current sheet may clear the state; a replaced one must not drop its successor's
        // document.
        if (sheet_ != sheet) return;
        sheetDocument_.reset();
        sheet_->deleteLater();
        sheet_ = nullptr;
    });
    // Returns at once instead of waiting for the sheet, so the clean-up is left to the finished
    // handler.
    sheet_->open();
}

} // namespace Wexlo

#pragma once

// The onboarding window's content: the current step's view in Qt Quick (the
// intro, permissions, install and analytics views, chosen by the step's
// exact class; any other step shows "Missing view builder for <id>" in
// red), 460 wide, at least the step's minimum content height (500 when it
// names none). It carries out the onboarding links handed to the flow,
// sends the step signal and logs the launch reason.
//
// GUARANTEES
// - Follows the flow on the Qt thread, which drives the flow's main queue.
// - The first time it shows: customizeFlow runs, then the flow goes to
//   initialStepID, when given (the settings application gives neither);
//   "Launch reason: <raw value>" goes to the "OnLaunch" logger; the step
//   signal is sent for the current step and, from then on, once for each
//   change of step, a return to an earlier step included; the link the
//   flow holds, if any, is handled, and so is every later change of it.
// - A documentation link shows its document in the documentation sheet,
//   replacing the document of a sheet already open (the not-found page for
//   an item without its file); dismissing the sheet forgets the document.
//   A support link only asks the feedback form for reason 5; the window
//   stays open and no URL is opened. The flow's links come from the
//   settings shell's parser, so only these two kinds exist.
//
//   auto* screen = new AppOnboardingScreen({.steps = {.flow = flow}, .documentation = documents,
//                                           .sendTelemetry = [telemetry](const auto& signal) { telemetry->signal(signal); },
//                                           .presentFeedbackForm = [](std::optional<int> reason) { ... }});

#include "Wexlo/Documentation/DocumentationDocument.hpp"
#include "Wexlo/Documentation/DocumentationSheet.hpp"
#include "Wexlo/Onboarding/AppOnboardingFlow.hpp"

#include "WexUI/Qt/Onboarding/StepScreenOptions.hpp"

#include "WexFoundation/Logging/DiskLog.hpp"

#include "WexBase/Cancellable.hpp"

#include <QList>
#include <QPointer>
#include <QQuickWidget>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::workspace {
class SettingsOpener;
}
namespace WexFoundation {
class TrustedTelemetrySignal;
}

namespace Wexlo {

class AppOnboardingIntroStepModel;
class DocumentationManager;
class PermissionListModel;

class AppOnboardingScreen : public QQuickWidget {
    Q_OBJECT
    Q_PROPERTY(QString stepKind READ stepKind NOTIFY stepChanged)
    Q_PROPERTY(QString stepID READ stepID NOTIFY stepChanged)
    Q_PROPERTY(bool scrollable READ scrollable NOTIFY stepChanged)
    Q_PROPERTY(QObject* introModel READ introModel NOTIFY stepChanged)
    Q_PROPERTY(QObject* permissionList READ permissionList NOTIFY stepChanged)
    Q_PROPERTY(QString installMessage READ installMessage CONSTANT)
    Q_PROPERTY(QString analyticsMessage READ analyticsMessage CONSTANT)
    Q_PROPERTY(bool animations READ animations CONSTANT)

public:
    static constexpr int kWidth = 460;

    struct Options {
        // The logger's default: WexUI's onboarding logger.
        WexUI::StepScreenOptions<AppOnboardingFlow> steps{};
        // The application's documents (its runtime's DocumentationManager).
        std::shared_ptr<const DocumentationManager> documentation{};
        // The process's WexTelemetryManager::signal().
        std::function<void(const WexFoundation::TrustedTelemetrySignal&)> sendTelemetry{};
        // The settings shell's feedback form with a pre-selected reason.
        std::function<void(std::optional<int> reason)> presentFeedbackForm{};
        // Where links followed inside onboarding go (the intro's footnote,
        // the sheet's pages). Default: the flow's deepLink.
        std::function<void(const OnboardingLink&)> openOnboardingLink{};
        // The permission rows' settings pages. Default: the desktop's.
        std::shared_ptr<const platform::workspace::SettingsOpener> settingsOpener{};
        // The intro's application icon.
        QUrl iconSource{};
        // False: reveals, sweeps and cross-fades off (still pictures).
        bool animations = true;
    };

    // The feedback reason the support link pre-selects.
    static constexpr int kSupportFeedbackReason = 5;

    explicit AppOnboardingScreen(Options options, QWidget* parent = nullptr);
    ~AppOnboardingScreen() override;

    const std::shared_ptr<AppOnboardingFlow>& flow() const { return options_.steps.flow; }
    // The document the sheet shows; none while no sheet is open.
    const std::optional<DocumentationDocument>& documentationSheetDocument() const { return sheetDocument_; }
    DocumentationSheet* documentationSheet() const { return sheet_; }

    QString stepKind() const { return stepKind_; }
    QString stepID() const { return stepID_; }
    bool scrollable() const { return scrollable_; }
    QObject* introModel() const;
    QObject* permissionList() const;
    QString installMessage() const;
    QString analyticsMessage() const;
    bool animations() const { return options_.animations; }

signals:
    void stepChanged();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void follow(const WexUI::OnboardingStepPtr& step);
    void handle(const OnboardingLink& link);
    void showDocument(DocumentationDocument document);

    Options options_;
    WexFoundation::DiskLog logger_;
    bool shown_ = false;
    QString stepKind_;
    QString stepID_;
    bool scrollable_ = false;
    std::unique_ptr<AppOnboardingIntroStepModel> introModel_;
    std::shared_ptr<WexUI::OnboardingStep> listedStep_;
    std::unique_ptr<PermissionListModel> permissionList_;
    std::optional<DocumentationDocument> sheetDocument_;
    QPointer<DocumentationSheet> sheet_;
    std::vector<WexBase::Cancellable> observations_;
};

} // namespace Wexlo

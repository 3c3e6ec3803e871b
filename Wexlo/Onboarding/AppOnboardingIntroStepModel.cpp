/*
 * Lets QML show the intro step and drive the flow. Texts are read through from the step on
 * request, while the footnote is rendered once at construction. A press on the button sets
 * running_, hops to the flow's main queue and runs the default action, whose completion clears
 * running_ again. running_ and showsProgress_ share one change signal, and the timer links them.
 */
#include "Wexlo/Onboarding/AppOnboardingIntroStepModel.hpp"

#include "Wexlo/Documentation/DocumentationManager.hpp"
#include "Wexlo/Onboarding/AppOnboardingIntroStep.hpp"

#include "WexUI/Onboarding/OnboardingFlow.hpp"
#include "WexUI/WexUILog.hpp"

#include "WexFoundation/Network/URLComponents.hpp"

#include "feedback-ui/AppIconView.hpp"

#include "platform/ui/Markdown.hpp"

#include "WexBase/Error.hpp"

#include <QPointer>

namespace Wexlo {

AppOnboardingIntroStepModel::AppOnboardingIntroStepModel(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
    // Checked first because the footnote below reads the documents. The flow and the link handler
    // may be absent: getStarted() then does nothing, and a valid link is dropped silently.
    if (!options_.step || !options_.documentation) throw WexBase::Error("AppOnboardingIntroStepModel needs its step and documents");
    footnote_ = platform::ui::markdown(termsAndPrivacyPolicyFootnoteMarkdown(*options_.documentation));
    progressDelay_.setSingleShot(true);
    progressDelay_.setInterval(kDeferredProgressDelay);
    // Copies running_ instead of setting true, so a timeout arriving after the action ended cannot
    // show the indicator.
    connect(&progressDelay_, &QTimer::timeout, this, [this] {
        showsProgress_ = running_;
        emit runningChanged();
    });
}

QString AppOnboardingIntroStepModel::title() const { return QString::fromStdString(options_.step->title()); }
QString AppOnboardingIntroStepModel::tagline() const { return QString::fromStdString(options_.step->tagline()); }
QString AppOnboardingIntroStepModel::getStartedTitle() const {
    return QString::fromStdString(options_.step->getStartedButtonTitle());
}

void AppOnboardingIntroStepModel::getStarted() {
    const auto flow = options_.flow.lock();
    if (!flow || running_) return;
    // Set before the hop, so a second press while the block is still queued is already turned
    // away.
    setRunning(true);
    // The flow's state lives on its main queue (the Qt loop here, though a
    // QML handler does not run as one of its blocks); so does the completion.
    flow->mainQueue().async([flow, self = QPointer<AppOnboardingIntroStepModel>(this)] {
        // The block holds the flow strongly, but the model through a QPointer: if the view is gone
        // when the action ends, the completion does nothing.
        flow->performDefaultAction([self] {
            if (self) self->setRunning(false);
        });
    });
}

void AppOnboardingIntroStepModel::openLink(const QString& link) {
    const auto components = WexFoundation::URLComponents::parse(link.toStdString());
    try {
        // Thrown inside the try so that text which is no URL takes the same logging path as a link
        // that parse() rejects.
        if (!components) throw std::runtime_error("not a URL");
        const auto parsed = OnboardingLink::parse(*components);
        if (options_.openOnboardingLink) options_.openOnboardingLink(parsed);
    } catch (const std::exception& error) {
        WexUI::WexUILog::onboarding().warningLog("Refused footnote link " + link.toStdString() + ": " + error.what());
    }
}

// An action of 200 ms stops the timer before its 500 ms are up, so no indicator appears; one of
// 800 ms shows it from 500 to 800. The early return keeps a repeated value from restarting the
// timer.
void AppOnboardingIntroStepModel::setRunning(bool running) {
    if (running == running_) return;
    running_ = running;
    showsProgress_ = false;
    if (running) {
        progressDelay_.start();
    } else {
        progressDelay_.stop();
    }
    emit runningChanged();
}

QVariant AppOnboardingIntroStepModel::iconSource() const {
    using IconSource = TellkitUI::AppIconView::IconSource;
    return QVariant::fromValue(options_.iconSource.isEmpty() ? IconSource::current() : IconSource::url(options_.iconSource));
}

} // namespace Wexlo

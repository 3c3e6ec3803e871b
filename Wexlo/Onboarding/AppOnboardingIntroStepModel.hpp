#pragma once

// What the intro view shows and does, for QML: the step's texts, the
// footnote as rich text, "Get Started" (the flow's default action, with a
// progress indicator only when it runs longer than kDeferredProgressDelay)
// and the footnote's links, which only the onboarding scheme may follow.

#include "Wexlo/Onboarding/OnboardingLink.hpp"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <functional>
#include <memory>

namespace WexUI {
class OnboardingFlow;
}

namespace Wexlo {

class AppOnboardingIntroStep;
class DocumentationManager;

class AppOnboardingIntroStepModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString tagline READ tagline CONSTANT)
    Q_PROPERTY(QString getStartedTitle READ getStartedTitle CONSTANT)
    Q_PROPERTY(QString footnote READ footnote CONSTANT)
    Q_PROPERTY(QVariant iconSource READ iconSource CONSTANT)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(bool showsProgress READ showsProgress NOTIFY runningChanged)
public:
    // How long the action runs before the button shows its progress.
    static constexpr std::chrono::milliseconds kDeferredProgressDelay{500};

    struct Options {
        std::shared_ptr<AppOnboardingIntroStep> step{};
        std::weak_ptr<WexUI::OnboardingFlow> flow{};
        std::shared_ptr<const DocumentationManager> documentation{};
        // The application's deep-link entry.
        std::function<void(const OnboardingLink&)> openOnboardingLink{};
        // The icon's picture; empty: the application's own (its windows' icon).
        QUrl iconSource{};
    };

    explicit AppOnboardingIntroStepModel(Options options, QObject* parent = nullptr);

    QString title() const;
    QString tagline() const;
    QString getStartedTitle() const;
    QString footnote() const { return footnote_; }
    // An AppIconView source (TellkitUI): the URL's picture, else the
    // application's current icon.
    QVariant iconSource() const;
    bool running() const { return running_; }
    bool showsProgress() const { return showsProgress_; }

    // Runs the flow's default action; nothing while one runs.
    Q_INVOKABLE void getStarted();
    // Follows a footnote link: onboarding links only, others are refused and logged.
    Q_INVOKABLE void openLink(const QString& link);

signals:
    void runningChanged();

private:
    void setRunning(bool running);

    Options options_;
    QString footnote_;
    QTimer progressDelay_;
    bool running_ = false;
    bool showsProgress_ = false;
};

} // namespace Wexlo

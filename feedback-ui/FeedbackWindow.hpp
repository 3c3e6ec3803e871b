#pragma once

// The feedback window of the settings application's presenter: a Qt Quick
// window over FeedbackFormView, and the form model's Presenter (its open
// panel and alerts).
//
// GUARANTEES
// - Makes no model and never ends one: the host makes the model (with
//   screens() as its Options::screens) and owns it; the window observes it
//   through its adapter and is its presenter (held weakly by the model)
//   while the window lives.
// - The window is at least 540 × 620.
// - "Done" in the bar (the view's close) closes the window and then calls
//   the host's close; "Check for Updates" calls the host and leaves the
//   window open. While the model is busy the bar has no button, so only the
//   window's own close ends it then.
// - runOpenPanel: a modal panel for several files with the prompt of the
//   request ("Attach") and its types as MIME types and "*.ext" patterns;
//   runAlert: through the AlertPresenter, plain text, one button.
// - Lives on the main thread (the Qt loop).
//
//   TellkitCore::FeedbackFormViewModel::Options options{.screens = FeedbackWindow::screens()};
//   auto model = FeedbackFormViewModel::make(steps, client, {}, false, {}, options);
//   auto window = std::make_unique<FeedbackWindow>(model, close, checkForUpdates, services);
//   window->show();

#include "feedback-ui/Form/FeedbackFormViewModelAdapter.hpp"

#include "feedback-core/Form/FeedbackFormViewModel.hpp"

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QQuickView;

namespace platform::ui {
class AlertPresenter;
}
namespace platform::workspace {
class Workspace;
}

namespace TellkitUI {

class KnownIssuesModel;

class FeedbackWindow : public QObject {
    Q_OBJECT
    // Length of the window's animated changes, in milliseconds; 0 in tests.
    Q_PROPERTY(int animationDuration READ animationDuration WRITE setAnimationDuration NOTIFY animationDurationChanged)

public:
    using Presenter = TellkitCore::FeedbackFormViewModel::Presenter;
    using OpenPanelRunner = std::function<std::optional<std::vector<std::string>>(const Presenter::OpenPanel&)>;

    struct Services {
        // Opens links and reveals files. Required.
        std::shared_ptr<platform::workspace::Workspace> workspace;
        // The message-box presenter when null.
        std::shared_ptr<platform::ui::AlertPresenter> alerts{};
        // The open panel; platform::ui::FilePanel when none (tests script it).
        OpenPanelRunner openPanel{};
        FeedbackFormViewModelAdapter::Options adapter{};
        // Looks of this platform level (Theme.osMajorVersion); the engine's own when none.
        std::optional<int> osMajorVersion{};
        int animationDuration = 250;
    };

    FeedbackWindow(std::shared_ptr<TellkitCore::FeedbackFormViewModel> model, std::function<void()> close,
                   std::function<void()> checkForUpdates, Services services, QObject* parent = nullptr);
    ~FeedbackWindow() override;

    // The model maker's Options::screens: the screens platform::ui::screens() lists.
    static std::function<std::vector<TellkitCore::ScreenDescription>()> screens();

    void show();
    QQuickView& view() const { return *view_; }
    FeedbackFormViewModelAdapter& adapter() const { return *adapter_; }

    int animationDuration() const { return animationDuration_; }
    void setAnimationDuration(int milliseconds);

signals:
    void animationDurationChanged();

private slots:
    void closeFromView();
    void checkForUpdatesFromView();

private:
    class PanelPresenter;

    std::function<void()> close_;
    std::function<void()> checkForUpdates_;
    int animationDuration_;
    std::shared_ptr<PanelPresenter> presenter_;
    std::unique_ptr<QQuickView> view_;
    FeedbackFormViewModelAdapter* adapter_ = nullptr;
    KnownIssuesModel* knownIssues_ = nullptr;
};

} // namespace TellkitUI

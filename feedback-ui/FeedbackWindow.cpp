/*
 * Hosts the QML feedback form in a QQuickView and links it with the form model in both directions.
 * The constructor installs the presenter on the model, wraps the model in QObjects for QML and
 * creates the form with them as initial properties. Requests for a file panel or an alert arrive
 * at PanelPresenter, while the form's close and update signals arrive at the two slots, which call
 * the host. If the form does not load, the window object still exists, but without a root item.
 */
#include "feedback-ui/FeedbackWindow.hpp"

#include "feedback-ui/KnownIssuesModel.hpp"
#include "feedback-ui/TellkitModule.hpp"

#include "feedback-core/TellkitCore.hpp"

#include "platform/log/Logger.hpp"
#include "platform/ui/AlertPresenter.hpp"
#include "platform/ui/FilePanel.hpp"
#include "platform/ui/QmlModule.hpp"
#include "platform/ui/QmlSignal.hpp"
#include "platform/ui/ScreenList.hpp"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>

#include <set>

namespace TellkitUI {

namespace {

// Built on first use, so TellkitCore::subsystem() is not called during static initialisation.
const platform::log::Logger& windowLog() {
    static const platform::log::Logger instance(TellkitCore::subsystem(), "FeedbackWindow");
    return instance;
}

constexpr int kMinimumWidth = 540;
constexpr int kMinimumHeight = 620;

std::optional<std::vector<std::string>> runFilePanel(const FeedbackWindow::Presenter::OpenPanel& panel) {
    std::set<std::string> types(panel.allowedContentTypes.begin(), panel.allowedContentTypes.end());
    // Extensions are expected without a dot: "log" becomes "*.log". They share one set with the
    // content types, which drops duplicates.
    for (const auto& extension : panel.allowedFileExtensions) types.insert("*." + extension);
    platform::ui::PanelOptions options;
    if (!panel.prompt.empty()) options.prompt = panel.prompt;
    platform::ui::FilePanel files;
    std::optional<std::vector<std::filesystem::path>> chosen;
    if (panel.allowsMultipleSelection) {
        chosen = files.openFiles(types, options);
    } else if (auto one = files.open(types, options)) {
        // A single choice is wrapped in a list, so both kinds of panel share the conversion to
        // strings below.
        chosen = std::vector<std::filesystem::path>{*one};
    }
    // No choice is passed on as none, which the caller can tell from an empty list.
    if (!chosen) return std::nullopt;
    std::vector<std::string> paths;
    for (const auto& path : *chosen) paths.push_back(path.string());
    return paths;
}

} // namespace

// Chooses per request who does the work: an injected runner goes before the built-in file panel,
// and a message-box presenter is made at the first alert if none was given, then kept for later
// ones.
class FeedbackWindow::PanelPresenter : public Presenter {
public:
    PanelPresenter(OpenPanelRunner openPanel, std::shared_ptr<platform::ui::AlertPresenter> alerts)
        : openPanel_(std::move(openPanel)), alerts_(std::move(alerts)) {}

    std::optional<std::vector<std::string>> runOpenPanel(const OpenPanel& panel) override {
        return openPanel_ ? openPanel_(panel) : runFilePanel(panel);
    }
    void runAlert(const Alert& alert) override {
        if (!alerts_) alerts_ = platform::ui::makeMessageBoxAlertPresenter();
        // There is one button, so the index of the pressed one carries no information and the
        // callback ignores it.
        alerts_->present({.messageText = alert.messageText,
                          .informativeText = alert.informativeText,
                          .buttons = {alert.buttonTitle}},
                         [](int) {});
    }

private:
    OpenPanelRunner openPanel_;
    std::shared_ptr<platform::ui::AlertPresenter> alerts_;
};

// services is taken by value, and its openPanel and alerts are moved out in the initializer list;
// the body must read only the other fields.
FeedbackWindow::FeedbackWindow(std::shared_ptr<TellkitCore::FeedbackFormViewModel> model, std::function<void()> close,
                               std::function<void()> checkForUpdates, Services services, QObject* parent)
    : QObject(parent),
      close_(std::move(close)),
      checkForUpdates_(std::move(checkForUpdates)),
      animationDuration_(services.animationDuration),
      presenter_(std::make_shared<PanelPresenter>(std::move(services.openPanel), std::move(services.alerts))),
      view_(std::make_unique<QQuickView>()) {
    model->setPresenter(presenter_);
    // Both objects are children of this window. view_, a member, is destroyed before QObject
    // deletes its children, so the QML form goes before the objects it is bound to.
    adapter_ = new FeedbackFormViewModelAdapter(model, services.adapter, this);
    knownIssues_ = new KnownIssuesModel(model->knownIssues().publisher(), this);

    view_->setTitle(QStringLiteral("Feedback"));
    view_->setResizeMode(QQuickView::SizeRootObjectToView);
    view_->setMinimumSize(QSize(kMinimumWidth, kMinimumHeight));
    view_->resize(kMinimumWidth, kMinimumHeight);
    // The module has to be in the engine before the component below is compiled, or its "import
    // TellkitUI" would not resolve.
    addModule(*view_->engine(), {.workspace = services.workspace});
    if (services.osMajorVersion) platform::ui::setThemeOSMajorVersion(*view_->engine(), *services.osMajorVersion);

    QQmlComponent component(view_->engine());
    component.setData("import TellkitUI\nFeedbackFormView {}", QUrl("qrc:/FeedbackWindow.qml"));
    // Initial properties are set before creation completes, so the form does not start out without
    // its model. A failed load, or a root that is not a QQuickItem, gives null here.
    auto* root = qobject_cast<QQuickItem*>(component.createWithInitialProperties(
        {{"viewModel", QVariant::fromValue(static_cast<QObject*>(adapter_))},
         {"knownIssues", QVariant::fromValue(static_cast<QObject*>(knownIssues_))},
         {"animationDuration", animationDuration_}},
        view_->engine()->rootContext()));
    if (!root) {
        windowLog().fault("The feedback view does not load: " + component.errorString().toStdString());
        // Leaves view_ without content and the QML signals unconnected; show() would then open an
        // empty window.
        return;
    }
    view_->setContent(QUrl("qrc:/FeedbackWindow.qml"), nullptr, root);
    // Signals and slots are named by text, so renaming one means changing the string here too; the
    // compiler does not notice a mismatch.
    platform::ui::connectQmlSignal(*root, "close()", *this, "closeFromView()");
    platform::ui::connectQmlSignal(*root, "checkForUpdates()", *this, "checkForUpdatesFromView()");
}

// Defined here, where QQuickView is a complete type, as the unique_ptr needs for deleting it.
FeedbackWindow::~FeedbackWindow() = default;

// The returned function captures nothing, so it can be used before a window exists, and it asks
// for the screens anew at each call.
std::function<std::vector<TellkitCore::ScreenDescription>()> FeedbackWindow::screens() {
    return [] {
        std::vector<TellkitCore::ScreenDescription> result;
        for (const auto& screen : platform::ui::screens())
            result.push_back({.description = screen.name,
                              .width = static_cast<double>(screen.geometry.width),
                              .height = static_cast<double>(screen.geometry.height),
                              .backingScaleFactor = screen.devicePixelRatio});
        return result;
    };
}

void FeedbackWindow::show() { view_->show(); }

void FeedbackWindow::setAnimationDuration(int milliseconds) {
    // An unchanged value stops here, so a two-way binding does not keep notifying itself.
    if (milliseconds == animationDuration_) return;
    animationDuration_ = milliseconds;
    // There is no root item when the form did not load; the value is still stored and announced.
    if (auto* root = view_->rootObject()) root->setProperty("animationDuration", milliseconds);
    emit animationDurationChanged();
}

void FeedbackWindow::closeFromView() {
    view_->close();
    // The host may pass an empty function, and calling one throws; the same test guards
    // checkForUpdates_ below.
    if (close_) close_();
}

void FeedbackWindow::checkForUpdatesFromView() {
    if (checkForUpdates_) checkForUpdates_();
}

} // namespace TellkitUI

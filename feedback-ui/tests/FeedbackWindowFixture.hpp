/*
 * Drives a feedback window end to end for the tests that derive from the fixture. A test scripts
 * server replies, panel answers and diagnosis steps first, then calls open(), which builds the
 * client, the model over that client and the window over that model, and waits until the window is
 * exposed. After that the helpers find items by object name, send the signals a user's input would
 * cause, and poll until the window or its adapter shows the expected state. The callbacks given to
 * the window write back into the fixture's counters and lists, where the tests read them.
 */
#pragma once

// The feedback window over the real form model, whose client talks to a
// loopback HTTP server: an in-memory workspace, scripted file panel and
// alerts, no animations, the plain-text walk over every screen shown.

#include "feedback-ui/FeedbackWindow.hpp"

#include "feedback-core/FeedbackAPIClient.hpp"

#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/NotificationCenter.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"
#include "platform/workspace/InMemoryWorkspace.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/http/LoopbackHttpServer.hpp"
#include "testing/ui/PlainTextCheck.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QQuickItem>
#include <QQuickView>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TellkitCoreTesting {
TellkitCore::Environment makeEnvironment(std::string baseURL, std::string apiKey);
}

namespace TellkitUITesting {

using Model = TellkitCore::FeedbackFormViewModel;

// A diagnosis step that answers at once, for reasons that want crash logs.
struct InstantStep final : TellkitCore::DiagnosisStep {
    static constexpr std::int64_t order = 1;
    static std::string title() { return "Crash Logs"; }
    static constexpr const char* fileName = "Crash Logs";
    // Among the reasons in configJSON only id 2 requires crash logs, so a submission with that
    // reason runs the step and one with id 1 or 3 skips it.
    static bool shouldRun(const TellkitCore::Feedback& feedback) {
        return feedback.reason.crashLogs == TellkitCore::Feedback::Requirement::required;
    }
    bool isRunning() const override { return false; }
    // The completion is called before run() returns, which is why isRunning() can answer false at
    // all times.
    void run(const TellkitCore::Feedback&, Completion completion) override { completion(WexBase::Data{'d'}); }
};

// A step that runs until the user stops it, with instructions.
struct ListeningStep final : TellkitCore::DiagnosisStep {
    static constexpr std::int64_t order = 2;
    static std::string title() { return "Audio Capture"; }
    static constexpr const char* fileName = "Audio Capture";
    // The angle brackets look like markup: an item that treated the text as rich text could drop
    // the word between them.
    static std::optional<std::string> explainer() { return "Play a sound <now>, then press Done."; }
    static bool shouldRun(const TellkitCore::Feedback& feedback) { return InstantStep::shouldRun(feedback); }
    // The step counts as running for as long as it holds a completion, so there is no separate
    // flag to keep in step with it.
    bool isRunning() const override {
        std::lock_guard lock(mutex);
        return static_cast<bool>(completion);
    }
    bool isStoppable() const override { return true; }
    void run(const TellkitCore::Feedback&, Completion done) override {
        std::lock_guard lock(mutex);
        completion = std::move(done);
    }
    void stop() override {
        // The completion is taken out under the lock but called after the lock is released. The
        // mutex is not recursive, so a completion that asked isRunning() or called stop() again
        // would otherwise deadlock. A second stop() finds nothing to call and does nothing.
        Completion done;
        {
            std::lock_guard lock(mutex);
            done = std::move(completion);
            // A move need not leave its source empty, so the member is cleared by hand;
            // isRunning() depends on that.
            completion = nullptr;
        }
        if (done) done(WexBase::Data{'a'});
    }
    mutable std::mutex mutex;
    Completion completion;
};

// Reasons: 1 "Bug <b>" (plain), 2 "Crash %1" (crash logs, asks how often),
// 3 "Idea". Frequencies: "Always". Messages of 6 characters or more.
inline std::string configJSON(const std::string& knownIssues = "[]", const std::string& minVersion = "2.0") {
    return R"({"minVersion":")" + minVersion + R"(","minBuildNumber":1,"minBuildNumberBeta":1,
        "minMessageLength":5,"maxMessageLength":500,"maxAttachmentSize":4096,
        "reasons":[{"id":1,"title":"Bug <b>","systemProfile":"notRequired","appLogs":"notRequired","crashLogs":"notRequired"},
                   {"id":2,"title":"Crash %1","systemProfile":"notRequired","appLogs":"notRequired","crashLogs":"required","requiresFrequency":true},
                   {"id":3,"title":"Idea","systemProfile":"notRequired","appLogs":"notRequired","crashLogs":"notRequired"}],
        "frequencies":[{"id":7,"title":"Always"}],"blockedOSBuilds":[],"knownIssues":)" +
           knownIssues + "}";
}

// Members are destroyed in reverse order of declaration, so the window goes first, then the model,
// and the defaults, server and folder they work with go later. Keep that order when adding
// members.
struct FeedbackWindowFixture : ::testing::Test {
    WexTesting::TemporaryFolder folder;
    WexTesting::LoopbackHttpServer server;
    platform::dispatch::NotificationCenter center;
    std::shared_ptr<platform::workspace::InMemoryWorkspace> workspace =
        std::make_shared<platform::workspace::InMemoryWorkspace>();
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    // Each entry answers one panel, taken from the front, so answers must be queued before the
    // click that opens the panel.
    std::vector<std::vector<std::string>> panelAnswers;
    std::vector<Model::Presenter::OpenPanel> panelsShown;
    int closes = 0;
    int updateChecks = 0;
    // Stored in the temporary folder, so nothing carries over from one test to the next. It is
    // initialized from folder and has to stay declared after it.
    std::shared_ptr<platform::defaults::Defaults> groupSuite = platform::defaults::Defaults::open("group", folder.path());
    // Handed to the model inside open(); a test that wants another step must add it before that
    // call.
    std::vector<TellkitCore::DiagnosisStepType> steps{TellkitCore::DiagnosisStepType::of<InstantStep>()};
    std::shared_ptr<Model> model;
    std::unique_ptr<TellkitUI::FeedbackWindow> window;

    // Version, build number and system build code are fixed, so results do not depend on the
    // machine that runs the tests.
    Model::Options modelOptions() {
        return {.appVersion = LodoFoundation::SoftwareVersion{2, 3, 4},
                .appBuildNumber = 512,
                .appShortVersion = "2.3.4",
                .operatingSystemBuildCode = [] { return std::optional<std::string>("24A335B"); },
                .notificationCenter = &center,
                .systemRoot = folder.path().string(),
                .screens = TellkitUI::FeedbackWindow::screens()};
    }

    TellkitUI::FeedbackWindow::Services services(int osMajor) {
        return {.workspace = workspace,
                .alerts = alerts,
                .openPanel =
                    [this](const Model::Presenter::OpenPanel& panel) -> std::optional<std::vector<std::string>> {
                    panelsShown.push_back(panel);
                    // With no answer queued the panel yields nullopt, which differs from an answer
                    // with an empty list of files.
                    if (panelAnswers.empty()) return std::nullopt;
                    auto answer = panelAnswers.front();
                    panelAnswers.erase(panelAnswers.begin());
                    return answer;
                },
                .osMajorVersion = osMajor,
                .animationDuration = 0};
    }

    // The window over a fresh model, shown and exposed.
    QQuickItem* open(int osMajor = 26, TellkitUI::FeedbackFormViewModelAdapter::Options adapter = {}) {
        auto client = std::make_shared<TellkitCore::FeedbackAPIClient>(
            "train", TellkitCoreTesting::makeEnvironment(server.url("/v1"), "key"), false);
        model = Model::make(steps, client, {}, false, [] {}, modelOptions());
        auto given = services(osMajor);
        given.adapter = adapter;
        // A test may pass its own defaults through the adapter options; the fixture's suite only
        // fills the gap.
        if (!given.adapter.groupDefaults) given.adapter.groupDefaults = groupSuite.get();
        window = std::make_unique<TellkitUI::FeedbackWindow>(
            model, [this] { ++closes; }, [this] { ++updateChecks; }, std::move(given));
        window->show();
        if (!WexTesting::waitFor([&] { return window->view().isExposed(); })) return nullptr;
        return window->view().rootObject();
    }

    QQuickItem* root() const { return window->view().rootObject(); }
    // Also finds hidden items, which lets a test check that something is present but not visible;
    // waitForItem() passes over those.
    QQuickItem* item(const char* name) const { return WexTesting::find<QQuickItem>(root(), name); }
    // The first visible item of that name (rows repeat their names).
    static QQuickItem* visibleItem(QQuickItem* parent, const QString& name) {
        // Searches depth first. A hidden child is skipped together with everything below it, and
        // the parent itself is not tested.
        for (auto* child : parent->childItems()) {
            if (!child->isVisible()) continue;
            if (child->objectName() == name) return child;
            if (auto* found = visibleItem(child, name)) return found;
        }
        return nullptr;
    }
    // The visible item of that name once there is one; null after the bound.
    QQuickItem* waitForItem(const char* name) {
        QQuickItem* found = nullptr;
        // Each poll overwrites found, so after a timeout it holds the null of the last try.
        WexTesting::waitFor([&] { return (found = visibleItem(root(), name)) != nullptr; });
        return found;
    }
    QString contentKind() const { return window->adapter().value("contentKind").toString(); }
    bool waitForContent(const char* kind) {
        return WexTesting::waitFor([&] { return contentKind() == kind; });
    }
    QQuickItem* barButton() const { return item("barButton"); }
    // Title, visibility and enabled state must all hold in the same poll. A missing or hidden
    // button counts as no match, and a wrong state is reported only once the wait runs out.
    bool barShows(const QString& title, bool enabled) {
        return WexTesting::waitFor([&] {
            auto* button = barButton();
            return button && button->isVisible() && button->property("text").toString() == title &&
                   button->isEnabled() == enabled;
        });
    }
    // Types into a text field as the user does (the field's edit signal).
    void type(const char* fieldName, const QString& text) {
        auto* field = waitForItem(fieldName);
        ASSERT_NE(field, nullptr) << fieldName;
        // Setting the property does not emit textEdited, which Qt Quick reserves for edits by the
        // user, so the signal is sent separately.
        field->setProperty("text", text);
        QMetaObject::invokeMethod(field, "textEdited");
    }
    // Picks an entry of a picker as the user does.
    void pick(const char* pickerName, int index) {
        auto* picker = waitForItem(pickerName);
        ASSERT_NE(picker, nullptr) << pickerName;
        QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, index));
    }

    ~FeedbackWindowFixture() override {
        // Runs while the window still exists, since members are destroyed after this body. The
        // window is tested first because root() dereferences it; a test that never opened one
        // skips the walk.
        if (window && root()) WexTesting::expectPlainTextOnly(root());
    }
};

} // namespace TellkitUITesting

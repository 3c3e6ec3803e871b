/*
 * Builds a SettingsEnvironment whose hooks record their calls or answer from plain members, so a
 * test steers the settings code by writing fields and checks it by reading counters and lists. The
 * hooks read those fields when called, so a change made in mid-test counts from the next call.
 * Main and background work share one queue driven by the manual clock: nothing queued has run
 * until settle(), and nothing delayed is due until advance().
 */
#pragma once
// A settings environment for tests: the main queue on the Qt loop with a
// manual clock, standard defaults in a temporary folder, a helper whose
// connection, preference and switch the test sets, screens from a table.
#include "Wexlo/Settings/SettingsEnvironment.hpp"

#include "Wexlo/Settings/Qt/SettingsScreenValues.hpp"
#include "WexUI/Shell/WidgetManagerClient.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/ui/EventLoopQueue.hpp"
#include "platform/ui/TestSupport/ScriptedAlertPresenter.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/ui/UiTestKit.hpp"

#include <QCoreApplication>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace WexloSettingsTesting {

// One request to switch the helper, with its completion still unanswered. The test calls
// completion itself to choose the outcome and the moment.
struct SwitchCall {
    bool enabled;
    Wexlo::SettingsEnvironment::Completion completion;
};

// The hooks capture this, so the object must stay where it was made and outlive whatever still
// calls through a copy of the environment pointer.
class SettingsTestEnvironment {
public:
    SettingsTestEnvironment() {
        environment->mainQueue = *queue;
        environment->background = *queue;
        environment->standardDefaults = platform::defaults::Defaults::open("settings-tests", folder.path());
        environment->hasHelperConnection = connection;
        environment->isHelperAppEnabled = [this] { return helperEnabled; };
        environment->isHelperAgentEnabled = [this] { return agentEnabled; };
        // Only records the request: helperEnabled keeps its value and done is not run, so a test
        // can look at the state between request and answer.
        environment->setHelperAppEnabled = [this](bool enabled, QObject*, Wexlo::SettingsEnvironment::Completion done) {
            switchCalls.push_back({enabled, std::move(done)});
        };
        environment->launchHelper = [this] {
            // Counted before the result is given, so failed attempts are in launches too.
            ++launches;
            return launchSucceeds;
        };
        environment->openLoginItems = [this] { ++loginItemsOpened; };
        environment->visibleFrameForWindow = [this](const QWidget*) { return visibleFrame; };
        environment->mainScreenVisibleFrame = [this] { return visibleFrame; };
        // Notes the frame and also applies it, so a test can check either the requested frames or
        // the window's real geometry.
        environment->setWindowFrame = [this](QWidget* window, const QRectF& frame) {
            frames.push_back(frame);
            Wexlo::qtSetWindowFrame(window, frame);
        };
        environment->alerts = alerts;
        environment->screenValues = screenValues;
        environment->setAutomaticallyCheckForUpdates = [this](bool on) { checkUpdates.push_back(on); };
        environment->setAutomaticallyDownloadsUpdates = [this](bool on) { downloadUpdates.push_back(on); };
        // Null until the test sets widgetClient, which is the case of no widget host.
        environment->fetchWidgetManagerClient = [this] { return widgetClient; };
        environment->activateDisplayManager = [this] { ++displayManagerActivations; };
    }

    // Runs the main queue until it has nothing left for this turn and the next few.
    void settle() const {
        // Each round puts a marker behind the queued blocks and waits for it. A block queued by
        // one of those lands behind the marker and needs the next round: with A queuing B, B
        // queuing C and C queuing D, the four rounds run A, B, C and D in turn.
        for (int round = 0; round < 4; ++round) {
            // Shared rather than a local, so the block has a valid flag to write even if it runs
            // after its round is over.
            auto ran = std::make_shared<bool>(false);
            queue->async([ran] { *ran = true; });
            WexTesting::waitFor([ran] { return *ran; });
        }
    }

    // Advances the clock, then runs what became due.
    void advance(std::chrono::milliseconds duration) {
        // Moving the clock only makes delayed blocks due; settle() is what runs them.
        clock.advance(duration);
        settle();
    }

    // Must stay above queue, which is built with its address; members are made in this order and
    // destroyed in reverse.
    platform::dispatch::ManualClock clock;
    std::shared_ptr<platform::dispatch::DispatchQueue> queue = platform::ui::makeEventLoopQueue("settings-tests", &clock);
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<WexFoundation::TracksChanges<bool>> connection = WexFoundation::TracksChanges<bool>::make(true);
    std::shared_ptr<platform::ui::ScriptedAlertPresenter> alerts = std::make_shared<platform::ui::ScriptedAlertPresenter>();
    bool helperEnabled = true;
    bool agentEnabled = true;
    // What a connection attempt reports.
    bool launchSucceeds = true;
    std::optional<QRect> visibleFrame = QRect(0, 0, 1440, 900);
    std::vector<SwitchCall> switchCalls;
    int launches = 0;
    int loginItemsOpened = 0;
    int displayManagerActivations = 0;
    std::vector<QRectF> frames;
    std::vector<bool> checkUpdates;
    std::vector<bool> downloadUpdates;
    std::shared_ptr<WexUI::WidgetManagerClient> widgetClient;
    // The screens' preferences.
    std::shared_ptr<WexUI::InMemorySettingsScreenValues> screenValues = std::make_shared<WexUI::InMemorySettingsScreenValues>();
    // Must stay below queue, as the initializer reads *queue. The constructor body then fills in
    // the hooks.
    std::shared_ptr<Wexlo::SettingsEnvironment> environment = std::make_shared<Wexlo::SettingsEnvironment>(
        Wexlo::SettingsEnvironment{.mainQueue = *queue, .background = *queue});
};

} // namespace WexloSettingsTesting

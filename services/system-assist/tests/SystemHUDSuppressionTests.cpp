// The activator over both suppressors, step by step: each scenario runs once
// at platform level 27.0 (the notification state) and once at 25.0 (signals
// to the display process of a test table).

#include "SuppressionFixtures.hpp"

#include "services/system-assist/ControlCenterSuppressor.hpp"
#include "services/system-assist/OSDUIHelperProcessSuppressor.hpp"
#include "services/system-assist/SystemHUDSuppressionActivator.hpp"
#include "services/system-assist/SystemHUDSuppressorFactory.hpp"

#include "WexFoundation/ChangeTracking/TracksChanges.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "testing/LogLines.hpp"
#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>

using namespace SystemAssist;
using namespace SystemAssistTesting;
using LodoFoundation::SoftwareVersion;

namespace {

constexpr pid_t kFirst = 4242;
constexpr pid_t kLater = 4343;
const RunningApplication kShell{100, "org.gnome.Shell"};
RunningApplication osdUIHelper(pid_t pid) { return {pid, OSDUIHelperProcessSuppressor::kBundleIdentifier}; }

// A disk-log line's text after its time and process ("<time> [<process>] ").
std::string textOf(const std::string& line) {
    // Cuts at the first "] ", so a later one inside the message stays in the text: "10:00 [a] x
    // [b] y" gives "x [b] y". A line without that separator comes back whole.
    const auto end = line.find("] ");
    return end == std::string::npos ? line : line.substr(end + 2);
}

// The texts of the lines logged (the error marker kept).
std::vector<std::string> textsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> texts;
    for (const auto& line : lines) texts.push_back(textOf(line));
    return texts;
}

enum class Step { settingOn, settingOff, activate, temporarilyDisable, reEnable, restore, newInstance, instanceGone, release };

// What one step leads to: the notification's logged changes and state at
// 27.0, the signals sent at 25.0.
struct Outcome {
    Step step;
    // What Harness::notification() must return after the step at 27.0. At 25.0 the test expects
    // plain "state 0" instead.
    const char* notification;
    // What Harness::signals() must return after the step at 25.0, empty when the step sends
    // nothing. At 27.0 the test expects no signal for any step.
    const char* signals;
};

struct Scenario {
    const char* name;
    std::vector<Outcome> steps;
};

// One activator over a setting of the test's own, a notify center in a
// temporary folder, a table with the display process kFirst, and the
// recording signaller.
class Harness {
public:
    // Wires the activator to the harness without starting it; nothing is observed until a step
    // calls activate(). The factory lambda copies level and environment, so it stays valid after
    // this constructor returns.
    explicit Harness(const SoftwareVersion& level)
        : center_(platform::notify::NotifyCenter::open(folder_.path() / "notify")) {
        SystemHUDSuppressorEnvironment environment{
            .notifyCenter = center_, .mainQueue = main_, .applications = table_, .signaller = signaller_};
        activator_ = SystemHUDSuppressionActivator::make(
            {.observeSetting =
                 [this](std::function<void(bool)> observer) {
                     // Counts observations begun but not yet cancelled; the cancellable returned
                     // below takes the one back. This is how a test can tell that a second
                     // activate ended the first observation.
                     ++liveObservations_;
                     // With initialize the observer also hears the value the setting already has.
                     // The first scenario needs this: the setting is turned on before activate,
                     // and suppression must start without a further change.
                     auto token = setting_->observe({WexFoundation::TracksChanges<bool>::ObserverOption::initialize},
                                                    [observer](const bool& value) { observer(value); });
                     // The token sits in a shared_ptr so that the lambda can be copied, which a
                     // moved-in token alone might prevent.
                     return WexBase::Cancellable([this, token = std::make_shared<WexBase::Cancellable>(std::move(token))] {
                         token->cancel();
                         --liveObservations_;
                     });
                 },
             .makeSuppressor = [level, environment] { return makeSystemHUDSuppressor(level, environment); },
             .mainQueue = main_});
        // The test's own registration under the suppressor's notification name, through which
        // notification() reads the state. Its handler is empty because the state is polled after
        // each step.
        reader_ = center_->registerHandler(ControlCenterSuppressor::kNotificationName, [] {});
    }
    ~Harness() {
        // Releases the activator on the main queue, where the steps also use it, and waits.
        // Cancelling its observation touches the setting and the counter, so this has to happen
        // while the members still exist.
        main_.sync([this] { activator_.reset(); });
    }

    // Performs one step and returns once its effects can be checked. Control calls run
    // synchronously on the main queue, while setting and table changes are made on the calling
    // thread. The closing empty sync waits behind whatever a setting change has queued there.
    void run(Step step) {
        switch (step) {
        case Step::settingOn: setting_->setWrappedValue(true); break;
        case Step::settingOff: setting_->setWrappedValue(false); break;
        case Step::activate: main_.sync([this] { activator_->activate(); }); break;
        case Step::temporarilyDisable: main_.sync([this] { activator_->temporarilyDisableHUDSuppression(); }); break;
        case Step::reEnable: main_.sync([this] { activator_->reEnableTemporarilyDisabledHUDSuppression(); }); break;
        case Step::restore: main_.sync([this] { activator_->restoreSystemHUD(); }); break;
        // Replaces the whole table, so kFirst disappears as kLater appears. Signals sent after
        // this step therefore name 4343.
        case Step::newInstance: table_->setRunning({kShell, osdUIHelper(kLater)}); break;
        case Step::instanceGone: table_->setRunning({kShell}); break;
        case Step::release: main_.sync([this] { activator_.reset(); }); break;
        }
        main_.sync([] {}); // the setting's hop
    }

    // "set true, state 1": the changes logged since the last call, then the state.
    std::string notification() {
        std::vector<std::string> sets;
        const auto lines = log_.lines();
        // lines() returns the whole record each time, so seenLines_ remembers where the last call
        // stopped. Lines not starting with the prefix are passed over but still count as seen. Two
        // changes within one step, true then false, would read "set true false, state 0".
        for (; seenLines_ < lines.size(); ++seenLines_) {
            const std::string prefix = "setSystemHUDSuppressed(_:) ";
            const auto text = textOf(lines[seenLines_]);
            if (text.rfind(prefix, 0) == 0) sets.push_back(text.substr(prefix.size()));
        }
        const std::uint64_t state = center_->getState(reader_);
        const auto stateText = fmt::format("state {}", state);
        return sets.empty() ? stateText : fmt::format("set {}, {}", fmt::join(sets, " "), stateText);
    }
    std::string signals() { return signaller_->takeSent(); }
    int liveObservations() const { return liveObservations_; }

private:
    // Declared ahead of center_, which opens a folder inside it, and so removed after it. The
    // order of the next two members matters as well: the flush has to run before log_ begins its
    // record.
    WexTesting::TemporaryFolder folder_;
    // Lines still queued by earlier loggers are written before the record starts.
    const bool earlierLinesWritten_ = (WexFoundation::DiskLog::flush(), true);
    WexTesting::LogLines log_{[] { WexFoundation::DiskLog::flush(); }};
    std::size_t seenLines_ = 0;
    platform::dispatch::DispatchQueue main_{"main"};
    // Starts off, so activate without an earlier settingOn makes no suppressor.
    std::shared_ptr<WexFoundation::TracksChanges<bool>> setting_ = WexFoundation::TracksChanges<bool>::make(false);
    std::shared_ptr<platform::notify::NotifyCenter> center_;
    int reader_ = 0;
    std::shared_ptr<FakeApplicationTable> table_ =
        std::make_shared<FakeApplicationTable>(std::vector<RunningApplication>{kShell, osdUIHelper(kFirst)});
    std::shared_ptr<RecordingSignaller> signaller_ = std::make_shared<RecordingSignaller>();
    int liveObservations_ = 0;
    std::shared_ptr<SystemHUDSuppressionActivator> activator_;
};

// Each outcome lists just what its own step adds, not the total so far. An empty signals string or
// a bare state therefore asserts that the step changed nothing.
const std::vector<Scenario>& scenarios() {
    // The ways of giving the display back differ. At 25.0 a temporary restore sends CONT, whereas
    // restoreSystemHUD and a release send HUP. After restoreSystemHUD the suppressor lives on: the
    // state stays 0, yet instance 4343 is still stopped on arrival, and turning the setting off
    // logs a second "set false". Once the setting is off, 4343 is left alone until the setting
    // returns and finds it in the table.
    static const std::vector<Scenario> all{
        {"the setting on at activation starts at once",
         {{Step::settingOn, "state 0", ""},
          {Step::activate, "set true, state 1", "HUP 4242"},
          {Step::release, "set false, state 0", "HUP 4242"}}},
        {"turning the setting off releases the suppressor, and later instances are left alone",
         {{Step::activate, "state 0", ""},
          {Step::settingOn, "set true, state 1", "HUP 4242"},
          {Step::settingOff, "set false, state 0", "HUP 4242"},
          {Step::newInstance, "state 0", ""},
          {Step::settingOn, "set true, state 1", "HUP 4343"}}},
        {"a temporary restore and its undo; a later instance is stopped",
         {{Step::settingOn, "state 0", ""},
          {Step::activate, "set true, state 1", "HUP 4242"},
          {Step::temporarilyDisable, "set false, state 0", "CONT 4242"},
          {Step::reEnable, "set true, state 1", "HUP 4242"},
          {Step::newInstance, "state 1", "STOP 4343"},
          {Step::instanceGone, "state 1", ""},
          {Step::newInstance, "state 1", "STOP 4343"}}},
        {"restoreSystemHUD keeps the suppressor; the setting off still releases it",
         {{Step::settingOn, "state 0", ""},
          {Step::activate, "set true, state 1", "HUP 4242"},
          {Step::restore, "set false, state 0", "HUP 4242"},
          {Step::newInstance, "state 0", "STOP 4343"},
          {Step::settingOff, "set false, state 0", "HUP 4343"}}},
        {"without a suppressor the controls do nothing",
         {{Step::activate, "state 0", ""},
          {Step::temporarilyDisable, "state 0", ""},
          {Step::reEnable, "state 0", ""},
          {Step::restore, "state 0", ""},
          {Step::newInstance, "state 0", ""},
          {Step::release, "state 0", ""}}},
        {"a second activate keeps the suppressor",
         {{Step::settingOn, "state 0", ""},
          {Step::activate, "set true, state 1", "HUP 4242"},
          {Step::activate, "state 1", ""},
          {Step::settingOff, "set false, state 0", "HUP 4242"},
          {Step::settingOn, "set true, state 1", "HUP 4242"}}},
    };
    return all;
}

class SystemHUDSuppression : public ::testing::Test {
protected:
    void SetUp() override {
        // Pins the log's disable switch to false, so the assertions on logged lines don't depend
        // on how the machine is set.
        WexFoundation::DiskLog::setDisableSwitchReaderForTesting([] { return std::optional<bool>(false); });
        // Lines earlier tests queued are written before this test records any.
        WexFoundation::DiskLog::flush();
    }
};

TEST_F(SystemHUDSuppression, TheActivatorDrivesEitherSuppressorStepByStep) {
    // From 26.0 only the notification state moves; below it only signals go out.
    for (const bool notificationLevel : {true, false}) {
        for (const auto& scenario : scenarios()) {
            // A fresh harness for each scenario and level, so no state, log position or table
            // carries over.
            Harness harness(notificationLevel ? SoftwareVersion{27, 0, 0} : SoftwareVersion{25, 0, 0});
            for (std::size_t index = 0; index < scenario.steps.size(); ++index) {
                const auto& outcome = scenario.steps[index];
                harness.run(outcome.step);
                const auto where = fmt::format("{} at {}, step {}", scenario.name, notificationLevel ? "27.0" : "25.0", index + 1);
                // Both records are read after every step, even the one that must stay still. That
                // catches a suppressor acting through the wrong channel and keeps each reading
                // limited to one step.
                EXPECT_EQ(harness.notification(), notificationLevel ? outcome.notification : "state 0") << where;
                EXPECT_EQ(harness.signals(), notificationLevel ? "" : outcome.signals) << where;
            }
        }
    }
}

TEST_F(SystemHUDSuppression, ASecondActivateEndsTheEarlierObservation) {
    Harness harness(SoftwareVersion{27, 0, 0});
    harness.run(Step::activate);
    harness.run(Step::activate);
    // The second activate adds one observation and must cancel the first, leaving 1; a leaked one
    // would leave 2.
    EXPECT_EQ(harness.liveObservations(), 1);
    harness.run(Step::release);
    EXPECT_EQ(harness.liveObservations(), 0);
}

TEST_F(SystemHUDSuppression, TheSuppressorIsChosenByPlatformLevel) {
    // The boundary lies between 25.9.9 and 26.0.0: minor and patch numbers, however high, don't
    // lift 25 over it.
    const struct {
        SoftwareVersion level;
        bool notification;
    } cases[] = {{{25, 0, 0}, false}, {{25, 9, 9}, false}, {{26, 0, 0}, true}, {{27, 0, 0}, true}};
    WexTesting::TemporaryFolder folder;
    const SystemHUDSuppressorEnvironment environment{
        .notifyCenter = platform::notify::NotifyCenter::open(folder.path()),
        .mainQueue = platform::dispatch::DispatchQueue("main"),
        .applications = std::make_shared<EmptyRunningApplicationTable>(),
        .signaller = std::make_shared<RecordingSignaller>()};
    for (const auto& test : cases) {
        const auto suppressor = makeSystemHUDSuppressor(test.level, environment);
        // Both types are tested, so a null or unrelated suppressor fails too.
        EXPECT_EQ(dynamic_cast<ControlCenterSuppressor*>(suppressor.get()) != nullptr, test.notification)
            << test.level.description();
        EXPECT_EQ(dynamic_cast<OSDUIHelperProcessSuppressor*>(suppressor.get()) != nullptr, !test.notification)
            << test.level.description();
    }
}

TEST_F(SystemHUDSuppression, NotificationFailuresAreLoggedAndGoNoFurther) {
    WexTesting::LogLines log([] { WexFoundation::DiskLog::flush(); });
    WexTesting::TemporaryFolder folder;
    // A file where the center's folder should be: every registration fails.
    std::ofstream(folder.path() / "notify") << "not a folder";
    const platform::dispatch::DispatchQueue main("main");
    {
        // The inner scope destroys the suppressor before the log is read. Its destruction logs the
        // third change, after those of activate and the temporary restore.
        ControlCenterSuppressor suppressor({.center = platform::notify::NotifyCenter::open(folder.path() / "notify"), .queue = main});
        suppressor.activate();
        suppressor.temporarilyRestoreOSDUIHelper();
    }
    const std::string error = "\xF0\x9F\x94\xB4 ";
    // One registration error, then three attempted changes, each followed by its own error. The
    // comparison is exact, so an extra line or another order fails.
    EXPECT_EQ(textsOf(log.lines()),
              (std::vector<std::string>{
                  error + "Error activating Darwin notification - Notify error 9 (NOTIFY_STATUS_SERVER_NOT_FOUND)",
                  "setSystemHUDSuppressed(_:) true", error + "No notification instance for setting state",
                  "setSystemHUDSuppressed(_:) false", error + "No notification instance for setting state",
                  "setSystemHUDSuppressed(_:) false", error + "No notification instance for setting state"}));
}

TEST_F(SystemHUDSuppression, TheDisplayProcessIsLookedUpByBundleIdentifierOnly) {
    // The same pid under another identifier, and an identifier that only
    // starts like the display's, are never signalled.
    const auto table = std::make_shared<FakeApplicationTable>(std::vector<RunningApplication>{
        {kFirst, "org.gnome.Shell"}, {kLater, std::string(OSDUIHelperProcessSuppressor::kBundleIdentifier) + ".evil"}});
    const auto signaller = std::make_shared<RecordingSignaller>();
    {
        const auto suppressor = OSDUIHelperProcessSuppressor::make({.applications = table, .signaller = signaller});
        suppressor->activate();
        suppressor->temporarilyRestoreOSDUIHelper();
        suppressor->restoreOSDUIHelper();
        // The observation is there although no process matched, and restoreOSDUIHelper doesn't end
        // it.
        EXPECT_EQ(table->observers(), 1u);
    }
    EXPECT_EQ(signaller->takeSent(), "");
    EXPECT_EQ(table->observers(), 0u) << "the observation ends with the suppressor";
}

// The process state letter of /proc/<pid>/stat ('T' stopped, 'S' sleeping).
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The command name stands in parentheses and may itself hold spaces or ")", so the last ")" is
    // the one that counts. In "812 (sleep) T 1" it is at index 10 and the letter at 12.
    const auto close = text.rfind(')');
    // Gives '?' when the process is gone, since the file then can't be opened and the text is
    // empty, or when the text ends too early.
    return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// A signal takes effect some time after it is sent, so the state is polled: 1000 tries 10 ms
// apart, about ten seconds, before giving up.
bool waitForState(pid_t pid, char state) {
    for (int attempt = 0; attempt < 1000; ++attempt) {
        if (processState(pid) == state) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(SystemHUDSuppression, TheKillSignallerSendsTheNamedSignalsToAProcessOfOurOwn) {
    auto child = WexTesting::spawnWithOutput({"/bin/sleep", "60"});
    // Stops the test before any signal is sent if the spawn failed; to kill(), a pid of 0 or below
    // means a group of processes rather than one child.
    ASSERT_GT(child.pid, 0);
    ::close(child.output);
    KillProcessSignaller signaller;
    signaller.send(child.pid, ProcessSignal::stop);
    EXPECT_TRUE(waitForState(child.pid, 'T'));
    // The child has to be resumed before the hang-up, because a stopped process doesn't act on
    // SIGHUP until it continues.
    signaller.send(child.pid, ProcessSignal::resume);
    EXPECT_TRUE(waitForState(child.pid, 'S'));
    signaller.send(child.pid, ProcessSignal::hangUp);
    // The ten-second bound is well under the child's 60-second sleep, so an exit seen here isn't
    // the sleep running out.
    const auto status = WexTesting::waitForExit(child.pid, std::chrono::seconds(10));
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGHUP);
}

} // namespace

// The focus filter: what perform() stores and posts (heard by another
// process), its suggestions and display representations, and the host's
// following of Do Not Disturb in place of a Focus.

#include "WexloWidgetKitExtension/Configuration/WexloFocusFilter.hpp"
#include "WexloWidgetKitExtension/Host/FocusFilterFollower.hpp"
#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexFoundation/Logging/tests/LogRecorder.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/session/TestSupport/MemorySystemSession.hpp"

#include "testing/SpawnedChild.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <unistd.h>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;
using WexUI::FocusFilterState;

namespace {

// The suite and the notification files live in a temporary folder, so a test neither reads nor
// changes the user's own settings.
class FocusFilter : public ::testing::Test {
protected:
    // Opens the same group in the same folder each time, which lets a test read back what an
    // earlier handle stored.
    std::shared_ptr<platform::defaults::Defaults> suite() const {
        return platform::defaults::Defaults::open("group", folder.path() / "Preferences");
    }
    std::filesystem::path notifyFolder() const { return folder.path() / "notify"; }

    WexTesting::TemporaryFolder folder;
};

} // namespace

TEST_F(FocusFilter, PerformStoresTheWholeStateAndAnotherProcessHearsIt) {
    // The second state is all off: switching everything off has to be stored and announced just
    // like switching something on.
    const std::vector<FocusFilterState> states{{false, false, true}, {false, false, false}};
    for (const auto& state : states) {
        SCOPED_TRACE(state.disableBatteryAlerts);
        // The peer is a separate process that waits for the notification, so it must be started
        // before perform() posts it.
        auto peer = WexTesting::spawnWithOutput(
            {WEXLO_NOTIFY_PEER, "wait", notifyFolder().string(), std::string(FocusFilterState::notificationName)});
        ASSERT_GT(peer.pid, 0);
        // Posting before the peer reports that it is listening could lose the notification and
        // leave the peer waiting.
        ASSERT_EQ(WexTesting::readOutput(peer.output, 20s, true), std::optional<std::string>("ready"));
        std::vector<std::string> lines;
        {
            // The recorder lives only in this block, so the count of one line below covers
            // perform() and nothing that follows.
            LogRecorder log("FocusFilter");
            const auto stored = suite();
            WexloFocusFilter filter(state.disableZorPodsStatusActionHUD, state.disableNowPlayingActionHUD, state.disableBatteryAlerts);
            EXPECT_NO_THROW(filter.perform({.suite = stored.get(), .notifyFolder = notifyFolder()}));
            EXPECT_EQ(FocusFilterState::current(), state);
            lines = log.lines();
        }
        // Joined only so that a failed count shows which lines were written.
        std::string joined;
        for (const auto& line : lines) joined += line + "\n";
        ASSERT_EQ(lines.size(), 1u) << joined;
        EXPECT_NE(lines[0].find("Performing"), std::string::npos) << lines[0];
        EXPECT_EQ(WexTesting::readOutput(peer.output, 20s), std::optional<std::string>("0\n"));
        ::close(peer.output);
        const auto status = WexTesting::waitForExit(peer.pid, 20s);
        ASSERT_TRUE(status);
        // The exit code means something only after a normal exit, so that is tested first.
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        // What another process loads from the suite.
        FocusFilterState::setCurrent({true, true, true}, *platform::defaults::Defaults::open("scratch", folder.path()));
        // The current state was just set to all true through a scratch suite, which leaves the
        // real one untouched. Only a load from the suite can bring the expected state back.
        FocusFilterState::loadCurrent(*suite());
        EXPECT_EQ(FocusFilterState::current(), state);
    }
}

TEST_F(FocusFilter, SuggestionsAndDisplayRepresentations) {
    // The list is joined as the locale lists things: English here, whatever the machine's.
    const icu::Locale previous = icu::Locale::getDefault();
    // ICU calls do nothing when the status already holds a failure, so it must start out as
    // success.
    UErrorCode status = U_ZERO_ERROR;
    // Changes the default for the whole process, hence the saved locale that is put back at the
    // end.
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    std::vector<FocusFilterState> suggested;
    for (const auto& filter : WexloFocusFilter::suggestedFocusFilters()) suggested.push_back(filter.state());
    // Each suggestion keeps the switches of the one before and adds the next: ZorPods status, then
    // Now Playing, then battery alerts.
    EXPECT_EQ(suggested, (std::vector<FocusFilterState>{{true, false, false}, {true, true, false}, {true, true, true}}));

    struct Case {
        FocusFilterState state;
        std::string title;
        std::optional<std::string> subtitle;
    };
    // The cases cover a list of none, one, two and three items. Two are joined by "and" alone;
    // three also take commas, with one before the "and" as US English has it.
    const Case cases[] = {
        {{false, false, false}, "No changes", std::nullopt},
        {{false, false, true}, "Disable Action HUD", "Don\u2019t show Battery Alerts"},
        {{true, false, true}, "Disable Action HUD", "Don\u2019t show ZorPods Status HUD and Battery Alerts"},
        {{true, true, true}, "Disable Action HUD", "Don\u2019t show ZorPods Status HUD, Now Playing HUD, and Battery Alerts"},
    };
    // The checks in this loop are expectations, which carry on after a failure, so the locale is
    // still restored.
    for (const auto& c : cases) {
        const WexloFocusFilter filter(c.state.disableZorPodsStatusActionHUD, c.state.disableNowPlayingActionHUD,
                                      c.state.disableBatteryAlerts);
        EXPECT_EQ(filter.displayRepresentation(), (platform::intents::DisplayRepresentation{c.title, c.subtitle, std::nullopt}))
            << c.title;
    }
    const WexloFocusFilter fresh;
    EXPECT_EQ(fresh.state(), FocusFilterState{});
    EXPECT_EQ(fresh.disableBatteryAlerts.title, "Disable Battery Alerts");
    EXPECT_EQ(WexloFocusFilter::batteryAlertsText.comment,
              "Title for the focus filter option that disables showing battery alerts a Focus is enabled");
    EXPECT_EQ(WexloFocusFilter::title, "Disable Action HUD or battery alerts");
    EXPECT_EQ(WexloFocusFilter::description, "Enable/disable the ZorPods Status HUD.");
    icu::Locale::setDefault(previous, status);
}

// Do Not Disturb on: the stored switches become the state; off: all three
// off. A repeated publication of the same state runs nothing.
TEST_F(FocusFilter, TheHostFollowsDoNotDisturb) {
    // The test supplies its own main queue so that it can wait for the work that the monitor and
    // the follower run there.
    const auto main = std::make_shared<platform::dispatch::DispatchQueue>("FocusFilterMain");
    const auto scope = platform::dispatch::mainQueueInstance().install(main);
    const auto stored = suite();
    // The filter differs both from all off and from the marker state set below, so each check can
    // tell where the state came from.
    FocusFilterFollower::storeFilter(WexloFocusFilter(true, false, true), *stored);
    EXPECT_EQ(FocusFilterFollower::storedFilter(*stored).state(), (FocusFilterState{true, false, true}));
    const auto session = std::make_shared<platform::session::MemorySystemSession>();
    WexCore::DNDMonitor monitor(session);
    // The follower is made before monitor.start(), so the first publication already finds it.
    FocusFilterFollower follower(monitor, {.suite = *stored, .notifyFolder = notifyFolder()});
    // A marker that the follower would not write by itself. If it is gone after the start, the
    // follower has acted.
    FocusFilterState::setCurrent({false, true, false}, *platform::defaults::Defaults::open("scratch", folder.path()));

    const auto publish = [&](bool on) {
        session->send({platform::session::SessionEvent::DoNotDisturbChanged{on}});
        // An empty block run in sync returns only after the blocks queued before it, so the state
        // can be checked without sleeping.
        main->sync([] {});
    };
    monitor.start();
    main->sync([] {});
    // Do Not Disturb is off at the start, and that first publication alone replaces the marker
    // with all off.
    EXPECT_EQ(FocusFilterState::current(), FocusFilterState{});
    publish(true);
    EXPECT_EQ(FocusFilterState::current(), (FocusFilterState{true, false, true}));
    // Unchanged: the state set meanwhile stays.
    FocusFilterState::setCurrent({false, true, false}, *platform::defaults::Defaults::open("scratch", folder.path()));
    publish(true);
    // The marker survives: had the repeated "on" been applied, the state would be {true, false,
    // true} again.
    EXPECT_EQ(FocusFilterState::current(), (FocusFilterState{false, true, false}));
    publish(false);
    EXPECT_EQ(FocusFilterState::current(), FocusFilterState{});
    // A malformed entry reads as all off.
    stored->setValue(WexBase::Value("not switches"), std::string(FocusFilterFollower::settingsKey));
    // The stored switches are read again when Do Not Disturb comes on. A filter kept from the
    // first time would give {true, false, true} here.
    publish(true);
    EXPECT_EQ(FocusFilterState::current(), FocusFilterState{});
}

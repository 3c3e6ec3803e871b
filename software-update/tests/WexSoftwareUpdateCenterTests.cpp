/*
 * Drives the update centre through the in-memory backend and checks what it leaves in the
 * defaults, the log, the recorded backend calls and the posted notifications. Most tests activate
 * a centre on the main queue, trigger a backend event, drain and then compare. The tables run
 * their rows against shared defaults and a log that keeps growing, so each row first sets the
 * state it depends on.
 */
#include "software-update/tests/CenterFixture.hpp"

#include "software-update/SystemProfile.hpp"

#include "wexlo/BuildSettings.hpp"

#include <unordered_set>

using namespace SoftwareUpdateTesting;
using WexFoundation::currentReleaseTrain;
using WexFoundation::ReleaseTrain;
using WexSoftwareUpdate::Appcast;
using WexSoftwareUpdate::AppcastItem;
using WexSoftwareUpdate::UpdateBackend;
using WexSoftwareUpdate::UserUpdateState;
using WexSoftwareUpdate::WexSoftwareUpdateCenter;

namespace {

const std::string kHost = wexlo::build::releaseNotesHost;
const std::string kCached = "https://" + kHost + "/Orvane/Release#2.8";
// The rows that use this as another train hold as long as the running build is not itself on the
// beta train.
const std::string kOtherTrain = std::string(WexFoundation::rawValue(ReleaseTrain::beta));

std::string currentTrain() { return std::string(WexFoundation::rawValue(currentReleaseTrain())); }

// Matches whole names, so "checkForUpdates" does not count a "checkForUpdateInformation" call.
std::size_t count(const std::vector<std::string>& calls, const std::string& call) {
    return static_cast<std::size_t>(std::count(calls.begin(), calls.end(), call));
}

// Names the beta train whatever the running build's train is, which lets a test tell the two
// apart.
WexSoftwareUpdateCenter::Configuration configuration() {
    return WexSoftwareUpdateCenter::Configuration(ReleaseTrain::beta, "Wexlo 1.0 (1234)");
}

// activate(with:) and the release-train bookkeeping, from what the last run left.
TEST_F(CenterTest, ActivationKeepsTheReleaseTrainBookkeeping) {
    // An empty previousTrain or cached means that the key is absent before activation, and an
    // empty cachedAfter that it must be absent afterwards. A fetch is expected exactly where no
    // usable link is left: either there was none, or the change of train removed it.
    struct Case {
        const char* name;
        std::optional<std::string> previousTrain;
        std::optional<std::string> cached;
        bool resetLogged;
        bool fetches;
        std::optional<std::string> cachedAfter;
    };
    const std::string reset = "Resetting cached release notes URL: release train changed";
    const Case cases[] = {
        {"first activation with a cache", std::nullopt, kCached, true, true, std::nullopt},
        {"same train with a cache", currentTrain(), kCached, false, false, kCached},
        {"same train without a cache", currentTrain(), std::nullopt, false, true, std::nullopt},
        {"another train with a cache", kOtherTrain, kCached, true, true, std::nullopt},
        // Texts anyone may write into the app group count as no cache.
        {"cached http link", currentTrain(), "http://" + kHost + "/Orvane/Release", false, true,
         "http://" + kHost + "/Orvane/Release"},
        {"cached link on another host", currentTrain(), "https://example.org/Release", false, true,
         "https://example.org/Release"},
        {"cached text that is no URL", kOtherTrain, "not a url", false, true, "not a url"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both suites outlive the loop's rows, so what the row before left behind has to go first.
        group->removeValue("previousRunReleaseTrainID");
        group->removeValue("cachedReleaseNotesURL");
        if (c.previousTrain) group->setValue(*c.previousTrain, "previousRunReleaseTrainID");
        if (c.cached) group->setValue(*c.cached, "cachedReleaseNotesURL");
        // A new backend starts with an empty call list, so the counts below belong to this row
        // alone.
        backend = std::make_shared<WexSoftwareUpdate::InMemoryUpdateBackend>();
        // The log is shared by the rows, so the reset lines are counted as a difference from here.
        const auto linesBefore = logs.linesHolding(reset);
        const auto center = makeCenter();

        onMain([&] { center->activate(configuration()); });

        const auto calls = backend->calls();
        EXPECT_EQ(count(calls, "start"), 1u);
        EXPECT_EQ(count(calls, "checkForUpdateInformation"), c.fetches ? 1u : 0u);
        // The stored train is the running build's in every row, although the configuration names
        // beta.
        EXPECT_EQ(group->stringForKey("previousRunReleaseTrainID"), currentTrain());
        EXPECT_EQ(group->stringForKey("cachedReleaseNotesURL"), c.cachedAfter);
        EXPECT_EQ(logs.linesHolding(reset) - linesBefore, c.resetLogged ? 1u : 0u);
        // A missing previous train is logged as <nil>, as in the first row.
        if (c.resetLogged) {
            EXPECT_TRUE(logs.contains("(previous: " + c.previousTrain.value_or("<nil>") + "; current: " + currentTrain() + ")"));
        }
    }
}

TEST_F(CenterTest, ActivationRemovesTheLegacyFeedKeyAndSetsTheUserAgent) {
    standard->setValue(std::string("https://example.org/feed"), UpdateBackend::legacyFeedURLKey);
    const auto center = makeCenter();
    EXPECT_EQ(onMain([&] { return center->feedURLString(); }), std::nullopt) << "no feed before activation";

    onMain([&] { center->activate(configuration()); });

    EXPECT_FALSE(standard->value(UpdateBackend::legacyFeedURLKey));
    EXPECT_TRUE(logs.contains(std::string("WARN: Removing the value of ") + UpdateBackend::legacyFeedURLKey));
    EXPECT_EQ(backend->userAgent(), "Wexlo 1.0 (1234)");
    const auto calls = backend->calls();
    // Stops the test before begin() + 3 could run past the end of a shorter list.
    ASSERT_GE(calls.size(), 3u);
    // The delegate and the user agent have to be in place before the start, so the order is
    // compared and not just the presence of the calls. Later calls are left open.
    EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + 3),
              (std::vector<std::string>{"setDelegate", "setUserAgentString", "start"}));
    // The feed is the configuration's train's; the bookkeeping uses the running build's.
    EXPECT_EQ(backend->askFeedURL(), WexFoundation::updateFeedURL(ReleaseTrain::beta, *standard));
}

TEST_F(CenterTest, TheFeedLoadCachesTheFirstItemsReleaseNotes) {
    const std::string notes = "https://" + kHost + "/Orvane/Release#2.9";
    const std::string full = "https://" + kHost + "/Orvane/Release";
    // The first item decides: its own notes link wins over its full link, the full link stands in
    // when there is no other, and with neither the cached link is removed. The second item's link
    // in the first row must never be used.
    struct Case {
        const char* name;
        Appcast appcast;
        std::optional<std::string> cached;
    };
    const Case cases[] = {
        {"first item's link", {.items = {{.buildNumber = 2, .releaseNotesURL = notes, .fullReleaseNotesURL = full},
                                         {.buildNumber = 1, .releaseNotesURL = "https://" + kHost + "/old"}}},
         notes},
        {"only a full link", {.items = {{.buildNumber = 2, .fullReleaseNotesURL = full}}}, full},
        {"an item without links", {.items = {{.buildNumber = 2}}}, std::nullopt},
        {"an empty feed", {}, std::nullopt},
    };
    const auto center = makeCenter();
    onMain([&] { center->activate(configuration()); });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row starts with a link in the cache, so the rows that expect none prove a removal
        // and not just a missing write.
        group->setValue(kCached, "cachedReleaseNotesURL");
        backend->finishLoadingAppcast(c.appcast);
        drain();
        EXPECT_EQ(group->stringForKey("cachedReleaseNotesURL"), c.cached);
    }
}

TEST_F(CenterTest, ReleaseNotesURLAppendsSourceTrainAndBuild) {
    // The source, train and build follow the link's own query after "&", or start a query after
    // "?" when the link has none. So /Release?lang=de becomes
    // /Release?lang=de&utm_source=app&train=...&build=1234.
    const std::string tail = "utm_source=app&train=" + currentTrain() + "&build=1234";
    struct Case {
        const char* name;
        std::optional<std::string> cached;
        std::optional<std::string> expected;
    };
    // A train may have no page, and then the rows that fall back to it expect no link at all. The
    // expected text joins with "?", so it relies on the page link having no query of its own.
    const auto trainPage = WexFoundation::releaseNotesURL(currentReleaseTrain());
    const Case cases[] = {
        {"cached link with a query", "https://" + kHost + "/Release?lang=de", "https://" + kHost + "/Release?lang=de&" + tail},
        {"cached link", "https://" + kHost + "/Release", "https://" + kHost + "/Release?" + tail},
        {"no cache: the train's page", std::nullopt, trainPage ? std::optional(*trainPage + "?" + tail) : std::nullopt},
        {"cache on another host", "https://example.org/x", trainPage ? std::optional(*trainPage + "?" + tail) : std::nullopt},
    };
    // The centre is not activated here: the link is worked out from the cache at each call, so one
    // centre serves all rows.
    const auto center = makeCenter();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.cached) {
            group->setValue(*c.cached, "cachedReleaseNotesURL");
        } else {
            group->removeValue("cachedReleaseNotesURL");
        }
        EXPECT_EQ(center->releaseNotesURL(), c.expected);
    }
}

TEST_F(CenterTest, TheOverrideAlertIsShownAtTheFirstCheckOnly) {
    standard->setValue(std::string("https://staging.example.org/feed.json"), "WMOverrideAppCastURL");
    const auto center = makeCenter();
    onMain([&] { center->activate(configuration()); });

    onMain([&] { center->checkForUpdates(std::any(std::string("menu"))); });
    ASSERT_EQ(alerts->presented().size(), 1u);
    EXPECT_EQ(alerts->presented()[0].messageText, "App Cast Override");
    EXPECT_EQ(count(backend->calls(), "checkForUpdates"), 0u) << "the check waits for the alert";
    // Answering the alert lets the held check go on. It must still carry the sender it was asked
    // with, which is why "menu" is looked for in the backend.
    alerts->answer(0);
    drain();
    EXPECT_EQ(count(backend->calls(), "checkForUpdates"), 1u);
    EXPECT_EQ(std::any_cast<std::string>(backend->senders().at(0)), "menu");

    onMain([&] { center->checkForUpdates(std::any()); });
    // The count stays at one because the second check goes straight to the backend, without
    // another alert.
    EXPECT_EQ(alerts->presented().size(), 1u);
    EXPECT_EQ(count(backend->calls(), "checkForUpdates"), 2u);
    EXPECT_TRUE(logs.contains("Check for updates requested"));
}

TEST_F(CenterTest, ScheduledFindsAreAnnouncedOnceAndClearedByAttentionOrTheSessionsEnd) {
    const auto center = makeCenter();
    // The token must stay in scope to the end of the test, or the later posts would go uncounted.
    auto token = countPosts(center);
    onMain([&] { center->activate(configuration()); });
    const AppcastItem item{.buildNumber = 2000, .displayVersion = "2.0"};

    backend->showUpdate(item, UserUpdateState{.userInitiated = true});
    drain();
    EXPECT_FALSE(center->isUpdateAvailable()) << "a user check is never a reminder";

    // A repeated find changes nothing, so the two calls together give one post. Posts follow
    // changes of availability: 1 after the find, 2 after the attention, then 3 and 4 for the new
    // find and the session's end.
    backend->showUpdate(item, UserUpdateState{});
    backend->showUpdate(item, UserUpdateState{});
    drain();
    EXPECT_TRUE(center->isUpdateAvailable());
    EXPECT_EQ(posts.load(), 1);

    backend->receiveUserAttention(item);
    // The second attention finds the flag already cleared and must not post again.
    backend->receiveUserAttention(item);
    drain();
    EXPECT_FALSE(center->isUpdateAvailable());
    EXPECT_EQ(posts.load(), 2);

    backend->showUpdate(item, UserUpdateState{});
    backend->finishUpdateSession();
    drain();
    EXPECT_FALSE(center->isUpdateAvailable());
    EXPECT_EQ(posts.load(), 4);
}

TEST_F(CenterTest, TheEndOfASessionRunsItsOwnHandlerOnceAndPostsNothingWhenNoUpdateWaits) {
    const auto center = makeCenter();
    auto token = countPosts(center);
    onMain([&] { center->activate(configuration()); });
    std::vector<std::string> dismissed;

    onMain([&] { center->checkForUpdates(std::any(), [&] { dismissed.push_back("first"); }); });
    // The session ends and, before its task runs, a second check starts.
    onMain([&] {
        // Called directly inside the main queue's block, so the task it queues cannot run before
        // the next line starts another check. The centre must therefore take the first handler out
        // at this call; a task that looked for the handler only when it ran would find the second
        // one.
        center->standardWillFinishUpdateSession();
        center->checkForUpdates(std::any(), [&] { dismissed.push_back("second"); });
        EXPECT_TRUE(dismissed.empty()) << "the handler runs in a task of its own";
    });
    drain();
    EXPECT_EQ(dismissed, std::vector<std::string>{"first"});

    backend->finishUpdateSession();
    // The second handler has been used up by the first of these calls, so the repeat must add
    // nothing to the list.
    backend->finishUpdateSession();
    drain();
    EXPECT_EQ(dismissed, (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(posts.load(), 0);
    EXPECT_TRUE(logs.contains("Will finish update session"));
}

TEST_F(CenterTest, ALaterCheckDropsAnEarlierPendingHandler) {
    const auto center = makeCenter();
    std::vector<std::string> dismissed;
    onMain([&] {
        center->checkForUpdates(std::any(), [&] { dismissed.push_back("first"); });
        // A check without a handler also replaces the pending one, so the session's end has
        // nothing to run.
        center->checkForUpdates(std::any());
    });
    backend->finishUpdateSession();
    drain();
    EXPECT_TRUE(dismissed.empty());
}

TEST_F(CenterTest, SystemProfileKeysFollowAnalyticsConsent) {
    const auto center = makeCenter();
    onMain([&] { center->activate(configuration()); });
    // The same centre is asked under both settings, which shows that consent is read at each
    // question and not kept from activation. The keys are compared in order.
    analyticsEnabled = false;
    EXPECT_EQ(backend->askSystemProfileKeys(), std::vector<std::string>{});
    analyticsEnabled = true;
    EXPECT_EQ(backend->askSystemProfileKeys(),
              (std::vector<std::string>{"appName", "appVersion", "cpuType", "cpuSubtype", "model", "osVersion", "lang"}));
}

TEST_F(CenterTest, TheFlagsGoToTheBackendAndCreateTheController) {
    const auto center = makeCenter();
    onMain([&] {
        center->setAutomaticallyCheckForUpdates(true);
        center->setAutomaticallyDownloadsUpdates(true);
    });
    EXPECT_TRUE(backend->automaticallyChecksForUpdates());
    EXPECT_TRUE(onMain([&] { return center->automaticallyDownloadsUpdates(); }));
    // Setting a flag before activation creates the controller, which sets the delegate, but does
    // not start it. The single entry also shows that the second flag reuses the same controller.
    EXPECT_EQ(backend->calls(), std::vector<std::string>{"setDelegate"});
}

TEST(WexSoftwareUpdateCenterConfiguration, IsEqualAndHashedByTrainAndUserAgent) {
    using Configuration = WexSoftwareUpdateCenter::Configuration;
    // Two of the four entries are equal, so three remain. A difference in either the train or the
    // user agent alone keeps entries apart.
    const std::unordered_set<Configuration> set{Configuration(ReleaseTrain::release, "A"), Configuration(ReleaseTrain::release, "A"),
                                                Configuration(ReleaseTrain::beta, "A"), Configuration(ReleaseTrain::release, "B")};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_EQ(Configuration(ReleaseTrain::beta, "A"), Configuration(ReleaseTrain::beta, "A"));
    EXPECT_NE(Configuration(ReleaseTrain::beta, "A"), Configuration(ReleaseTrain::release, "A"));
    EXPECT_EQ(WexSoftwareUpdateCenter::updateAvailabilityDidChangeNotification(),
              std::string(wexlo::build::vendorPrefix) + ".WexSoftwareUpdate.updateAvailabilityDidChange");
}

} // namespace

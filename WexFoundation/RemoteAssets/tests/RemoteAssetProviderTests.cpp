/*
 * Follows a provider from construction through loading, fetching, installing and periodic refresh,
 * and checks the disk, the stored tag, the log, the requests and the published values at each end.
 * Tests lay out the files, the tag and the server's reply first, because construction already
 * loads the cached and built-in copies. Completions and timers run on other threads or on the main
 * queue, so tests wait for requests or completions and drain that queue before they look. Time
 * passes only when a test advances the manual clock.
 */
#include "RemoteAssetProviderFixture.hpp"

#include "platform/dispatch/NotificationCenter.hpp"

#include <atomic>

#include <unistd.h>

using namespace RemoteAssetTesting;
using WexFoundation::ProcessRoles;
using WexTesting::HttpReply;
using Level = platform::log::Level;

namespace {

using ProviderTest = ToyProviderTest;

// One starting state, one reply and the state expected after a single fetch. Rows are filled by
// position, so a field added or moved here shifts the values in the whole table.
struct OutcomeRow {
    const char* name;
    ProcessRoles roles;
    // Disk before the fetch: a cached copy (its version), a stored tag, a stale staged file.
    std::optional<std::int64_t> cachedVersion;
    // The tag is the server's ETag from the last finished install, kept in the defaults under
    // "ETag-Toy.plist".
    std::optional<std::string> storedTag;
    bool staleStagedFile;
    // When empty, the reply set by an earlier row stays in force.
    std::optional<HttpReply> reply;
    // After: the tag, whether a staged file remains, the cached copy's version,
    // asset(), what was published; and the request's If-None-Match.
    std::optional<std::string> tag;
    bool staged;
    std::optional<std::int64_t> cached;
    std::int64_t asset;
    std::optional<std::int64_t> published;
    // Whether the server saw a request at all; the header below is compared only when it did.
    bool requested;
    std::optional<std::string> ifNoneMatch;
};

} // namespace

// What each way an attempt can end leaves on disk and in memory. The built-in
// copy is version 5.
TEST_F(ProviderTest, EachOutcomeLeavesTheStatedState) {
    const ProcessRoles helper{.wexloHelper = true};
    const ProcessRoles settings{.wexloSettingsApp = true};
    // Passes the download gate as a helper but may not write as an extension, so it sends a
    // request and still installs nothing.
    const ProcessRoles helperExtension{.wexloHelper = true, .appExtension = true};
    const HttpReply newVersion{.status = 200, .headers = {{"ETag", "\"t9\""}}, .body = toyPlist(9)};
    // Read "new version" as: version 6 cached, tag "old", a stale staged file, and a reply with 9
    // and tag "t9". Afterwards the tag is "t9", nothing is staged, and the cached copy, asset()
    // and the published value are all 9; the request carried "old". Without a cached copy the old
    // tag is not sent, since a 304 would then leave nothing to load. A download of version 3 is
    // still cached and tagged, but the built-in 5 outranks it and is published.
    const std::vector<OutcomeRow> rows = {
        {"gate closed", settings, 6, "\"old\"", false, newVersion, "\"old\"", false, 6, 6, std::nullopt, false, {}},
        {"404 with the cached copy", helper, 6, "\"old\"", false, HttpReply{.status = 404}, "\"old\"", false, 6, 6,
         std::nullopt, true, "\"old\""},
        {"404 without the cached copy drops the tag", helper, std::nullopt, "\"old\"", false, HttpReply{.status = 404},
         std::nullopt, false, std::nullopt, 5, std::nullopt, true, std::nullopt},
        {"304", helper, 6, "\"old\"", false, HttpReply{.status = 304}, "\"old\"", false, 6, 6, std::nullopt, true,
         "\"old\""},
        {"new version", helper, 6, "\"old\"", true, newVersion, "\"t9\"", false, 9, 9, 9, true, "\"old\""},
        {"new version without a tag", helper, 6, "\"old\"", false, HttpReply{.status = 200, .body = toyPlist(9)},
         std::nullopt, false, 9, 9, 9, true, "\"old\""},
        {"lower than built-in: promoted, built-in used", helper, std::nullopt, std::nullopt, false,
         HttpReply{.status = 200, .headers = {{"ETag", "\"t3\""}}, .body = toyPlist(3)}, "\"t3\"", false, 3, 5, 5, true,
         std::nullopt},
        // Mended: an undecodable body ends the install; the cached copy and the tag stay.
        {"corrupt body", helper, 6, "\"old\"", false, HttpReply{.status = 200, .headers = {{"ETag", "\"bad\""}}, .body = "garbage"},
         "\"old\"", false, 6, 6, std::nullopt, true, "\"old\""},
        {"empty body", helper, 6, "\"old\"", false, HttpReply{.status = 200, .body = ""}, "\"old\"", false, 6, 6,
         std::nullopt, true, "\"old\""},
        // Mended: a file that arrives in an extension installs nothing and keeps the tag.
        {"extension", helperExtension, 6, "\"old\"", false, newVersion, "\"old\"", false, 6, 6, std::nullopt, true,
         "\"old\""},
    };
    // The rows share one home, server and log, so each pass first clears what the last one left on
    // disk and in the defaults.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        std::filesystem::remove_all(descriptor_.cachedAssetURL());
        std::filesystem::remove_all(descriptor_.stagedAssetURL());
        home_.defaults().removeValue("ETag-Toy.plist");
        // Must come before makeProvider(), whose construction loads this copy; that is how asset()
        // can be 6 without a download.
        if (row.cachedVersion) writeAssetFile(descriptor_.cachedAssetURL(), toyPlist(*row.cachedVersion));
        if (row.storedTag) home_.defaults().setValue(WexBase::Value(*row.storedTag), "ETag-Toy.plist");
        if (row.staleStagedFile) writeAssetFile(descriptor_.stagedAssetURL(), "stale");
        if (row.reply) server_.reply("/v3/Toy.plist", *row.reply);
        const auto requestsBefore = server_.requests().size();

        auto provider = makeProvider(row.roles);
        // The fixture gathers the values of all its providers in one list, so each row compares
        // only what came after this point.
        const auto publishedBefore = published_.values().size();
        fetchAndWait(*provider);

        EXPECT_EQ(storedTag(), row.tag);
        EXPECT_EQ(std::filesystem::exists(descriptor_.stagedAssetURL()), row.staged);
        EXPECT_EQ(toyVersionIn(descriptor_.cachedAssetURL()), row.cached);
        EXPECT_EQ(provider->asset().version, row.asset);
        const auto published = published_.values();
        const std::vector<std::int64_t> newlyPublished(published.begin() + static_cast<std::ptrdiff_t>(publishedBefore),
                                                       published.end());
        EXPECT_EQ(newlyPublished, row.published ? std::vector<std::int64_t>{*row.published} : std::vector<std::int64_t>{});
        const auto requests = server_.requests();
        // An assertion that stops the test, because back() below needs at least one request.
        ASSERT_EQ(requests.size() - requestsBefore, row.requested ? 1u : 0u);
        if (row.requested) EXPECT_EQ(requests.back().header("If-None-Match"), row.ifNoneMatch);
    }
    // These counts run over all rows: one 304, two 404s, one extension, and two installs of
    // version 9.
    EXPECT_EQ(log_.count("Remote asset file not modified", Level::info), 1u);
    EXPECT_EQ(log_.count("Error response when downloading remote asset: HTTP 404", Level::error), 2u);
    EXPECT_EQ(log_.count("Skipping asset install: running in read-only context", Level::error), 1u);
    EXPECT_EQ(log_.count("No additional downloads for asset version 9", Level::debug), 2u);
    EXPECT_GE(log_.count("Not loading remote asset: running outside WexloHelper/WexUIDebug"), 1u);
}

TEST_F(ProviderTest, RequestsCarryTheSessionsVersionHeaders) {
    server_.reply("/v3/Toy.plist", {.status = 304});
    auto provider = makeProvider();
    fetchAndWait(*provider);
    const auto request = server_.requests().at(0);
    // The values are those the fixture gave its own session, not the running program's.
    EXPECT_EQ(request.header("X-WC-VERSION"), "1.0");
    EXPECT_EQ(request.header("X-WC-BUILD"), "7");
    EXPECT_EQ(request.header("X-WC-OS-VERSION"), "15.0.0");
}

TEST_F(ProviderTest, LoadingPrefersTheHighestCompatibleVersionAndTheDownloadOnTies) {
    struct LoadCase {
        const char* name;
        std::string cached;
        std::int64_t chosen;
        const char* payload;
        const char* logged;
    };
    // One major version above the running app, so the asset is incompatible whatever version the
    // tests are built as.
    const auto tooNewApp = LodoFoundation::SoftwareVersion{LodoFoundation::SoftwareVersion::currentApp().major + 1, 0, 0};
    writeAssetFile(resources_ / "Toy.plist", toyPlist(7, "builtin"));
    // The built-in copy is version 7 throughout. A cached 7 wins the tie, a cached 9 wins by
    // number, and a cached 9 that needs a newer app drops out and leaves the built-in copy as the
    // one candidate.
    const std::vector<LoadCase> cases = {
        {"equal versions", toyPlist(7, "cached"), 7, "cached", "Both local and remote assets have same version 7, using remote"},
        {"newer cached copy", toyPlist(9), 9, "p", "Candidate count: 2"},
        {"cached copy for a newer app", toyPlist(9, "p", {}, tooNewApp), 7, "builtin", "Candidate count: 1"},
    };
    // One provider serves all cases, since loadAsset() reads the files again at each call.
    auto provider = makeProvider();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeAssetFile(descriptor_.cachedAssetURL(), c.cached);
        // Construction and earlier cases may have logged the same text, so only the difference
        // counts.
        const auto before = log_.count(c.logged);
        const auto loaded = provider->loadAsset();
        EXPECT_EQ(loaded.version, c.chosen);
        EXPECT_EQ(loaded.payload, c.payload);
        EXPECT_EQ(log_.count(c.logged), before + 1);
    }
    // Nothing compatible: the built-in copy all the same.
    writeAssetFile(resources_ / "Toy.plist", toyPlist(7, "builtin", {}, tooNewApp));
    EXPECT_EQ(provider->loadAsset().payload, "builtin");
    EXPECT_EQ(log_.count("Candidate count: 0"), 1u);
    // loadAsset() changes nothing of asset().
    EXPECT_EQ(provider->asset().version, 7);
}

TEST_F(ProviderTest, UnreadableCachedCopyIsRemovedExceptInAnExtension) {
    writeAssetFile(descriptor_.cachedAssetURL(), "not a property list");
    // The extension goes first, because the helper removes the file that both need to find.
    auto extension = makeProvider({.appExtension = true});
    EXPECT_EQ(extension->asset().version, 5);
    EXPECT_TRUE(std::filesystem::exists(descriptor_.cachedAssetURL()));
    EXPECT_EQ(log_.count("Failed to parse cached asset: ", Level::error), 1u);

    auto helper = makeProvider();
    EXPECT_EQ(helper->asset().version, 5);
    EXPECT_FALSE(std::filesystem::exists(descriptor_.cachedAssetURL()));
}

TEST_F(ProviderTest, ConstructionGoesOnWhenAnUnreadableCopyCannotBeRemoved) {
    // File permissions do not bind the superuser, so the removal would succeed and the test would
    // prove nothing.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser removes anything";
    // A folder where the cached file belongs, holding a file it may not lose.
    writeAssetFile(descriptor_.cachedAssetURL() / "kept", "x");
    // Without write permission the folder can be read but its entry cannot be removed.
    std::filesystem::permissions(descriptor_.cachedAssetURL(), std::filesystem::perms::owner_read |
                                                                   std::filesystem::perms::owner_exec);
    auto provider = makeProvider();
    EXPECT_EQ(provider->asset().version, 5);
    // The same failure that construction swallows reaches the caller of loadAsset().
    EXPECT_ANY_THROW(provider->loadAsset());
    // Gives write permission back, or the temporary home could not be cleared away.
    std::filesystem::permissions(descriptor_.cachedAssetURL(), std::filesystem::perms::owner_all);
}

TEST_F(ProviderTest, UnreadableBuiltinCopyStopsTheProcess) {
    writeAssetFile(resources_ / "Toy.plist", "broken");
    // The child starts afresh: other threads' locks are not copied mid-use.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(makeProvider(), "Failed to load local \"Toy\" asset: ");
}

TEST_F(ProviderTest, ASecondFetchCancelsTheFirstAndBothComplete) {
    std::atomic<int> calls{0};
    server_.handle("/v3/Toy.plist", [&calls](const WexTesting::RecordedRequest&) {
        // The first request is held open and the second is answered with a 304, so the first fetch
        // can end only by being cancelled.
        return ++calls == 1 ? HttpReply{.hold = true} : HttpReply{.status = 304};
    });
    auto provider = makeProvider();
    WexTesting::Inbox<int> done;
    provider->fetchRemoteAsset([&done] { done.push(1); });
    // The first request must have arrived before the second fetch starts. Otherwise the second
    // might be the one counted as 1, and be held.
    ASSERT_EQ(server_.waitForRequests(1).size(), 1u);
    provider->fetchRemoteAsset([&done] { done.push(2); });
    // Both completions must run, the cancelled one included; their order is left open.
    EXPECT_EQ(done.waitFor(2).size(), 2u);
    drainMainQueue();
    EXPECT_EQ(log_.count("Remote asset fetch cancelled", Level::error), 1u);
    EXPECT_EQ(log_.count("Remote asset file not modified"), 1u);
    // Shows that the main queue still takes and finishes work after the cancellation.
    EXPECT_TRUE(platform::dispatch::mainQueue().sync([] { return true; }));
}

TEST_F(ProviderTest, AProviderReleasedMidDownloadInstallsNothingAndSkipsItsCompletion) {
    server_.reply("/v3/Toy.plist", {.status = 200, .body = toyPlist(9), .hold = true});
    WexTesting::Inbox<int> done;
    {
        // The only strong reference the test holds ends with this block, while the reply is still
        // held back.
        auto provider = makeProvider();
        provider->fetchRemoteAsset([&done] { done.push(1); });
        ASSERT_EQ(server_.waitForRequests(1).size(), 1u);
    }
    server_.releaseHeldReplies();
    // A later transfer of the same session completes after the held one.
    server_.reply("/v3/probe", {.body = "x"});
    WexTesting::Inbox<int> probe;
    assetSession_.downloadTask({.url = server_.url("/v3/probe"), .timeoutInterval = 10},
                               [&probe](const platform::http::DownloadOutcome&) { probe.push(1); })
        ->resume();
    // The checks below are for things that must not happen, so they mean something only after the
    // held transfer has had its turn.
    ASSERT_EQ(probe.waitFor(1).size(), 1u);
    drainMainQueue();
    EXPECT_TRUE(done.values().empty());
    EXPECT_FALSE(std::filesystem::exists(descriptor_.cachedAssetURL()));
    EXPECT_FALSE(std::filesystem::exists(descriptor_.stagedAssetURL()));
}

TEST_F(ProviderTest, ActivationPublishesAndTheHelperRefreshesOnTheClock) {
    server_.reply("/v3/Toy.plist", {.status = 304});
    auto provider = makeProvider();
    provider->activate();
    // Published on this thread, before activate() returned.
    EXPECT_EQ(published_.values(), std::vector<std::int64_t>{5});
    ASSERT_EQ(server_.waitForRequests(1).size(), 1u);
    EXPECT_EQ(log_.count("⏱️ Scheduling periodic updates with interval 36000s", Level::debug), 1u);

    // One second short of the interval, so no second request may appear yet.
    clock_.advance(std::chrono::seconds(35999));
    drainMainQueue();
    EXPECT_EQ(server_.requests().size(), 1u);
    clock_.advance(std::chrono::seconds(1));
    ASSERT_EQ(server_.waitForRequests(2).size(), 2u);
    // The run re-arms once its fetch is over.
    clock_.waitForPendingTimers(1);
    EXPECT_EQ(log_.count("⏱️ Scheduled update finished"), 1u);
    clock_.advance(std::chrono::seconds(36000));
    ASSERT_EQ(server_.waitForRequests(3).size(), 3u);
    clock_.waitForPendingTimers(1);
    // The timer is armed before the run records it, on the main queue: let
    // that finish, or the activation below would not see it to replace it.
    drainMainQueue();

    // A second activation reschedules: one timer, a full interval from now.
    clock_.advance(std::chrono::seconds(100));
    provider->activate();
    ASSERT_EQ(server_.waitForRequests(4).size(), 4u);
    EXPECT_EQ(clock_.pendingTimerCount(), 1u);
    // 35950 seconds go past the moment the replaced timer would have fired but stop 50 short of
    // the new one, so a request here would mean that the old timer survived.
    clock_.advance(std::chrono::seconds(35950));
    drainMainQueue();
    EXPECT_EQ(server_.requests().size(), 4u);
    // Completes the 36000 seconds counted from the second activation.
    clock_.advance(std::chrono::seconds(50));
    ASSERT_EQ(server_.waitForRequests(5).size(), 5u);
    clock_.waitForPendingTimers(1);
}

TEST_F(ProviderTest, DebugAppsFetchOnActivationAndOtherProcessesNeverDownload) {
    server_.reply("/v3/Toy.plist", {.status = 304});
    auto debug = makeProvider({.wexDebugApp = true});
    debug->activate();
    ASSERT_EQ(server_.waitForRequests(1).size(), 1u);
    drainMainQueue();
    // A debug app fetches once on activation and arms no timer for later.
    EXPECT_EQ(clock_.pendingTimerCount(), 0u);

    auto settings = makeProvider({.wexloSettingsApp = true});
    // Taken after construction, so the two added lines come from activate() alone.
    const auto before = log_.count("Not loading remote asset: running outside WexloHelper/WexUIDebug");
    settings->activate();
    EXPECT_EQ(log_.count("Not loading remote asset: running outside WexloHelper/WexUIDebug"), before + 2);
    // One value for each activation: the closed gate does not stop a provider from publishing what
    // it has, and the 304 adds nothing.
    EXPECT_EQ(published_.values().size(), 2u);
    drainMainQueue();
    // The single request is still the debug app's.
    EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(ProviderTest, DeletedCacheFolderLeadsToAFullDownload) {
    writeAssetFile(descriptor_.cachedAssetURL(), toyPlist(6));
    home_.defaults().setValue(WexBase::Value("\"old\""), "ETag-Toy.plist");
    server_.reply("/v3/Toy.plist", {.status = 200, .headers = {{"ETag", "\"new\""}}, .body = toyPlist(8)});
    auto provider = makeProvider();
    // Removed after construction, so the provider still holds version 6 in memory while its file
    // is gone.
    std::filesystem::remove(descriptor_.cachedAssetURL());
    // The notification alone starts the download; the test does not call fetchRemoteAsset().
    platform::dispatch::NotificationCenter::defaultCenter().post(
        std::string(WexFoundation::kAssetCacheFolderDeletedNotification));
    ASSERT_EQ(published_.waitFor(1), std::vector<std::int64_t>{8});
    // Sending the old tag could bring a 304 and leave the cache without a file, so the request
    // must go out without one.
    EXPECT_EQ(server_.requests().at(0).header("If-None-Match"), std::nullopt);
    EXPECT_EQ(log_.count("Asset cache deleted", Level::debug), 1u);
    // The value may be published before the install has finished its work on the main queue, so
    // the tag is read only after that.
    drainMainQueue();
    EXPECT_EQ(storedTag(), "\"new\"");
}

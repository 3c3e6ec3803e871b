/*
 * Drives the appcast backend against a loopback HTTP server and checks the events it reports, the
 * requests it sends and the files it leaves. Recorder is both delegate and user interface and
 * writes the callbacks into one ordered list; the fixture joins it to a backend with a manual
 * clock and two queues the test can wait for. The network cases set the server's replies and the
 * feed URL, start a check on the main queue and drain the queues before they look. The closing
 * cases need no server: they test the factory's refusals, the feed parser and the signed
 * statement.
 */
#include "software-update/AppcastFeed.hpp"
#include "software-update/AppcastUpdateBackend.hpp"
#include "software-update/UpdateFileVerifier.hpp"

#include "platform/crypto/Crypto.hpp"

#include "platform/crypto/Ed25519.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/Session.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexBase/ValuePropertyList.hpp"
#include "platform/posix/FileLock.hpp"

#include "testing/TemporaryFolder.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <iterator>
#include <mutex>

using namespace std::chrono_literals;
using namespace WexSoftwareUpdate;
using platform::crypto::Ed25519PrivateKey;
using WexBase::Value;

namespace {

// What the backend told its delegate and showed, in order.
class Recorder final : public UpdateBackendDelegate, public UpdateUserInterface {
public:
    std::optional<std::string> feedURL;
    bool analytics = false;
    bool download = true;
    // Keeps the offer up (no reply) until answerHeldOffer().
    bool holdOffer = false;

    // Takes the reply out under the lock and posts it, since replies must come on the main queue.
    // Call it only once an offer is held: an empty std::function would throw when the posted task
    // runs.
    void answerHeldOffer(bool choice) {
        std::function<void(bool)> reply;
        {
            std::lock_guard guard(mutex_);
            reply = std::move(heldReply_);
        }
        platform::dispatch::postToMain([reply, choice] { reply(choice); });
    }

    std::vector<std::string> events() const {
        // Returns a copy made under the lock, because the test thread reads while the main queue
        // may be adding events.
        std::lock_guard guard(mutex_);
        return events_;
    }
    std::optional<std::filesystem::path> downloaded() const {
        std::lock_guard guard(mutex_);
        return downloaded_;
    }
    int sessionsEnded() const {
        std::lock_guard guard(mutex_);
        return sessionsEnded_;
    }

    std::optional<std::string> feedURLString() override { return feedURL; }
    std::vector<std::string> allowedSystemProfileKeys() override { return analytics ? SystemProfileKeys::all() : std::vector<std::string>{}; }
    void didFindValidUpdate(const AppcastItem& item) override { record("found " + item.displayVersion); }
    void didFinishLoadingAppcast(const Appcast& appcast) override { record("loaded " + std::to_string(appcast.items.size())); }
    bool supportsGentleScheduledUpdateReminders() override { return true; }
    bool standardShouldHandleShowingScheduledUpdate(const AppcastItem&, bool) override { return false; }
    void standardWillHandleShowingUpdate(bool itself, const AppcastItem&, const UserUpdateState& state) override {
        record(std::string("will show ") + (itself ? "itself" : "quietly") + (state.userInitiated ? " user" : " scheduled"));
    }
    void standardDidReceiveUserAttention(const AppcastItem&) override { record("attention"); }
    void standardWillFinishUpdateSession() override {
        // record takes and releases mutex_ itself, so it must run before the guard below;
        // std::mutex is not recursive. The order also means that whoever sees the new count finds
        // the event already in the list.
        record("session ended");
        std::lock_guard guard(mutex_);
        ++sessionsEnded_;
    }

    void showUpdateFound(const AppcastItem& item, std::function<void(bool)> reply) override {
        EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent());
        record("dialog " + item.displayVersion);
        if (holdOffer) {
            std::lock_guard guard(mutex_);
            heldReply_ = std::move(reply);
            return;
        }
        // Posted and not called here, so the backend leaves showUpdateFound before its reply runs.
        // The answer is copied now, and a later change of `download` does not affect it.
        platform::dispatch::postToMain([reply, answer = download] { reply(answer); });
    }
    void showDownloaded(const AppcastItem&, const std::filesystem::path& file, std::function<void()> closed) override {
        record("downloaded");
        {
            // The inner scope covers only the path; the event above was recorded under a lock of
            // its own.
            std::lock_guard guard(mutex_);
            downloaded_ = file;
        }
        platform::dispatch::postToMain(std::move(closed));
    }
    void showUpToDate(std::function<void()> closed) override {
        record("up to date");
        platform::dispatch::postToMain(std::move(closed));
    }
    // With the failure's code, so that a case tells the causes apart.
    void showFailure(const WexBase::DomainError& failure, std::function<void()> closed) override {
        EXPECT_EQ(failure.domain(), UpdateFailureDomain::name());
        // Gives texts such as "failure 6: The update download is incomplete.", which the cases
        // compare by their beginning.
        record("failure " + std::to_string(failure.code()) + ": " + failure.errorDescription());
        platform::dispatch::postToMain(std::move(closed));
    }

private:
    // Locks mutex_, so a caller must not hold it.
    void record(std::string event) {
        std::lock_guard guard(mutex_);
        events_.push_back(std::move(event));
    }

    // Guards the private fields below. The public switches above are outside it, so set them
    // before starting the check that reads them.
    mutable std::mutex mutex_;
    std::vector<std::string> events_;
    std::optional<std::filesystem::path> downloaded_;
    std::function<void(bool)> heldReply_;
    int sessionsEnded_ = 0;
};

class AppcastTest : public ::testing::Test {
protected:
    // Runs the queued tasks while the fixture's members still exist; they are destroyed only after
    // this body. A test that made no backend has nothing to wait for.
    ~AppcastTest() override {
        if (backend) settle();
    }

    std::shared_ptr<AppcastUpdateBackend> makeBackend() {
        // The feed session carries the body limit without which make throws. The running build is
        // 100, so an item of build 101 is newer and one of build 100 is not.
        auto made = AppcastUpdateBackend::make(
            {.feedSession = std::make_shared<platform::http::Session>(
                 platform::http::SessionConfiguration{.maximumBodySize = AppcastFeed::maximumSize}),
             .downloadSession = std::make_shared<platform::http::Session>(),
             .publicKey = key.publicKeyRaw(),
             .downloadsFolder = folder.path() / "Downloads",
             .userInterface = recorder,
             .standardDefaults = standard,
             .buildNumber = 100,
             .systemProfile = {.values = {{"appName", "Wexlo"}, {"lang", "de_CH"}}},
             .clock = clock,
             .workQueue = work,
             .storeQueue = store});
        made->setDelegate(recorder);
        made->setUserAgentString("Wexlo test agent");
        return made;
    }

    // Waits until the backend's queues have run what they hold.
    void drainBackendQueues() const {
        // An empty task run with sync returns once the tasks queued ahead of it are done. Tasks
        // that those post to another queue are not covered, which is why settle goes round several
        // times.
        work.sync([] {});
        store.sync([] {});
    }

    // Runs the main queue and the backend's queue until both are idle.
    void settle() {
        // A backend task may post the next step to another queue, so one pass is not enough. The
        // number of rounds is fixed: a chain of more hops than that would need more of them.
        for (int round = 0; round < 12; ++round) {
            platform::dispatch::mainQueue().sync([] {});
            drainBackendQueues();
        }
    }

    // A check the user asks for, run to the end of its session.
    void userCheck() {
        // Compared with the count before the check and not with zero, so that one backend can run
        // several checks in a test.
        const int before = recorder->sessionsEnded();
        platform::dispatch::mainQueue().sync([&] { backend->checkForUpdates(std::any()); });
        // Gives up after 200 rounds, so a session that does not end shows as a failed expectation
        // in the test and not as an endless loop.
        for (int round = 0; round < 200 && recorder->sessionsEnded() == before; ++round) settle();
    }

    // Builds a feed of one item whose version is fixed at "2.0"; a signature fits only if it was
    // made for that version, the same build and the same length. The "somethingNew" field is there
    // to be ignored by the parser.
    std::string feed(std::int64_t build, const std::string& fileURL, std::uint64_t length,
                     const std::optional<std::string>& signature) {
        Value::Dictionary file{{"url", fileURL}, {"length", static_cast<std::int64_t>(length)}};
        // Without a signature the field is left out altogether, not written as an empty text.
        if (signature) file.set("signature", *signature);
        Value::Dictionary item{{"buildNumber", build},
                               {"displayVersion", std::string("2.0")},
                               {"releaseNotesURL", std::string("https://notes.example.org/2.0")},
                               {"somethingNew", true},
                               {"file", file}};
        return WexBase::ValueJSON::write(Value(Value::Dictionary{{"items", Value::Array{Value(item)}}}));
    }
    // The release signature of the bytes as the file of the build and version.
    std::string signatureOf(const std::string& bytes, std::int64_t build = 101, const std::string& version = "2.0") {
        // The defaults match feed(101, ...). Passing another build or version gives a signature
        // that is valid in itself but for a different statement.
        const AppcastItem item{.buildNumber = build, .displayVersion = version, .file = AppcastFile{.length = bytes.size()}};
        const auto digest = platform::crypto::digest(platform::crypto::DigestAlgorithm::sha512, view(bytes));
        // Signs the statement and not the bytes. The dereference holds because the item has a file
        // and the versions passed in have no line break.
        return WexBase::base64Encoded(key.sign(view(*UpdateFileVerifier::signedStatement(item, digest))));
    }
    static platform::crypto::ByteView view(const std::string& text) {
        return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
    }
    // The visible files of the downloads folder and any temporary ones.
    std::vector<std::string> downloadsFolder() const {
        std::vector<std::string> names;
        // A folder that was not created, or that a case has removed, counts as empty.
        if (!std::filesystem::exists(folder.path() / "Downloads")) return names;
        // The order of directory entries is unspecified, so compare the result directly only where
        // at most one name is expected.
        for (const auto& entry : std::filesystem::directory_iterator(folder.path() / "Downloads")) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    // Members are destroyed in reverse order: the backend goes first, while its queues, the
    // recorder, the server, the main queue and this folder still exist. Keep that order when
    // adding one.
    WexTesting::TemporaryFolder folder;
    std::shared_ptr<platform::defaults::Defaults> standard = platform::defaults::Defaults::open("standard", folder.path());
    platform::dispatch::ManualClock clock;
    // Installs a main queue of the test's own for as long as the fixture lives, so tasks of one
    // test do not run in the next.
    WexBase::SharedInstance<platform::dispatch::DispatchQueue>::ScopedOverride mainScope =
        platform::dispatch::mainQueueInstance().install(std::make_shared<platform::dispatch::DispatchQueue>("main"));
    WexTesting::LoopbackHttpServer server;
    // A new key for each test; signatures are therefore made at run time and not written into the
    // cases.
    const Ed25519PrivateKey key = Ed25519PrivateKey::generate();
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    // The backend's queues, given to it so that a test can wait for them.
    const platform::dispatch::DispatchQueue work{"AppcastTest.work"};
    const platform::dispatch::DispatchQueue store{"AppcastTest.store"};
    std::shared_ptr<AppcastUpdateBackend> backend;
};

TEST_F(AppcastTest, AUserCheckOffersOnlyANewerSignedDownload) {
    const std::string payload(300 * 1024, 'u');
    struct Case {
        const char* name;
        std::string feed;
        // The last event of the session before it ends.
        std::string outcome;
        // Whether the file itself is fetched: true means two requests, the feed and the file,
        // false means the feed alone.
        bool downloadRequested;
    };
    const auto fileURL = server.url("/files/Wexlo-2.0.tar.gz");
    // The server's file stays the same in each row and only the feed changes. Signing for build 99
    // while the feed says 101 makes the two statements differ in their build line, hence failure
    // 9. The truncated row announces 307210 bytes where 307200 arrive, and ends with failure 6
    // before the signature is judged.
    const Case cases[] = {
        {"a newer signed item", feed(101, fileURL, payload.size(), signatureOf(payload)), "downloaded", true},
        {"a bad signature", feed(101, fileURL, payload.size(), signatureOf(payload + "x")),
         "failure 9: The downloaded update could not be verified and was deleted.", true},
        // The file and its signature of an older release, listed as this one.
        {"an older build relabelled", feed(101, fileURL, payload.size(), signatureOf(payload, 99)),
         "failure 9: The downloaded update could not be verified and was deleted.", true},
        {"another version relabelled", feed(101, fileURL, payload.size(), signatureOf(payload, 101, "1.9")),
         "failure 9: The downloaded update could not be verified and was deleted.", true},
        {"a signature of the file alone", feed(101, fileURL, payload.size(), WexBase::base64Encoded(key.sign(view(payload)))),
         "failure 9: The downloaded update could not be verified and was deleted.", true},
        {"no signature", feed(101, fileURL, payload.size(), std::nullopt),
         "failure 4: The update is not signed, so it was not downloaded.", false},
        {"an older build", feed(100, fileURL, payload.size(), signatureOf(payload)), "up to date", false},
        {"a truncated download", feed(101, fileURL, payload.size() + 10, signatureOf(payload)),
         "failure 6: The update download is incomplete.", true},
        {"broken JSON", "{\"items\": [", "failure 3: The update feed could not be loaded: The update feed is not valid JSON", false},
        {"an oversized feed", std::string(AppcastFeed::maximumSize + 1, ' '),
         "failure 3: The update feed could not be loaded", false},
    };
    server.reply("/files/Wexlo-2.0.tar.gz", {.body = payload});
    recorder->feedURL = server.url("/feed.json");
    backend = makeBackend();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The first row leaves its download behind; without this the later rows would find it and
        // fail the check for an empty folder.
        std::filesystem::remove_all(folder.path() / "Downloads");
        server.reply("/feed.json", {.body = c.feed});
        // Requests add up over the rows because they share one server, so each row counts the
        // difference.
        const auto requestsBefore = server.requests().size();

        userCheck();

        const auto events = recorder->events();
        // Stops here when there are too few events, since the index size() - 2 below would wrap
        // round.
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events.back(), "session ended");
        // rfind with position 0 tests only the beginning, so an outcome may leave out the detail
        // at the end of a message. Events add up over the rows, and so the row's result is read
        // from the end of the list.
        EXPECT_EQ(events[events.size() - 2].rfind(c.outcome, 0), 0u) << events[events.size() - 2];
        const auto requests = server.requests();
        EXPECT_EQ(requests.size() - requestsBefore, c.downloadRequested ? 2u : 1u);
        if (c.outcome == "downloaded") {
            ASSERT_TRUE(recorder->downloaded());
            EXPECT_EQ(*recorder->downloaded(), folder.path() / "Downloads" / "Wexlo-2.0.tar.gz");
            std::ifstream in(*recorder->downloaded(), std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), payload);
            EXPECT_EQ(downloadsFolder(), std::vector<std::string>{"Wexlo-2.0.tar.gz"});
        } else {
            // Temporary files would be listed too, so this also shows that a refused or broken
            // download was cleared away.
            EXPECT_EQ(downloadsFolder(), std::vector<std::string>{}) << "nothing is left behind";
        }
        // The last request is the file's where a download was made and the feed's otherwise, so
        // the rows together check the user agent on both kinds.
        EXPECT_EQ(requests.back().header("User-Agent"), "Wexlo test agent");
    }
}

TEST_F(AppcastTest, ASecondDownloadOfTheSameUpdateNeverReplacesTheFirst) {
    const std::string payload = "signed bytes";
    server.reply("/files/Wexlo-2.0.tar.gz", {.body = payload});
    server.reply("/feed.json", {.body = feed(101, server.url("/files/Wexlo-2.0.tar.gz"), payload.size(), signatureOf(payload))});
    recorder->feedURL = server.url("/feed.json");
    backend = makeBackend();
    // Both checks find the same update, as the running build number stays at 100, and the recorder
    // accepts both offers.
    userCheck();
    userCheck();
    // The number goes in front of the whole ".tar.gz" and not just before ".gz".
    EXPECT_EQ(recorder->downloaded(), folder.path() / "Downloads" / "Wexlo-2.0-1.tar.gz");
}

TEST_F(AppcastTest, AUserCheckWhileTheOfferIsUpIsDropped) {
    // No reply is set for the file, because the offer is declined in the end and nothing is
    // downloaded.
    server.reply("/feed.json", {.body = feed(101, server.url("/files/W.tar.gz"), 1, signatureOf("x"))});
    recorder->feedURL = server.url("/feed.json");
    recorder->holdOffer = true;
    backend = makeBackend();
    platform::dispatch::mainQueue().sync([&] { backend->checkForUpdates(std::any()); });
    settle();
    // The first session is still open here, waiting for its answer.
    platform::dispatch::mainQueue().sync([&] { backend->checkForUpdates(std::any()); });
    settle();
    // One request in all: the second check did not even fetch the feed.
    EXPECT_EQ(server.requests().size(), 1u);
    recorder->answerHeldOffer(false);
    settle();
    // One session's events and a single "session ended", so the dropped check neither waited its
    // turn nor reported a session of its own.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"loaded 1", "found 2.0", "will show itself user", "attention",
                                                            "dialog 2.0", "session ended"}));
}

TEST_F(AppcastTest, TheSystemProfileTravelsOnlyWithAnalyticsOn) {
    server.reply("/feed.json", {.body = "{\"items\": []}"});
    // The feed URL has a query already, to show that the profile is appended to it and does not
    // replace it.
    recorder->feedURL = server.url("/feed.json?channel=test");
    backend = makeBackend();
    // Off comes first, so requests[0] is the one without a profile and requests[1] the one with
    // it.
    for (const bool analytics : {false, true}) {
        recorder->analytics = analytics;
        platform::dispatch::mainQueue().sync([&] { backend->checkForUpdateInformation(); });
        settle();
    }
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].target, "/feed.json?channel=test");
    EXPECT_EQ(requests[1].target, "/feed.json?channel=test&appName=Wexlo&lang=de_CH");
    // A check for information reports the loaded feed and nothing else: no dialog and no end of a
    // session.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"loaded 0", "loaded 0"}));
}

TEST_F(AppcastTest, ScheduledChecksRunDailyWhileOnAndAnnounceQuietly) {
    const std::string payload = "signed bytes";
    server.reply("/feed.json", {.body = feed(101, server.url("/files/W.tar.gz"), payload.size(), signatureOf(payload))});
    recorder->feedURL = server.url("/feed.json");
    backend = makeBackend();
    platform::dispatch::mainQueue().sync([&] {
        backend->setAutomaticallyChecksForUpdates(true);
        backend->start();
    });
    // Lets the tasks queued by the two calls finish before the clock moves and before the stored
    // flag is read.
    drainBackendQueues();
    EXPECT_EQ(standard->boolForKey(AppcastUpdateBackend::automaticallyChecksKey), true);
    // 23 hours bring no request and the next hour completes the day, which places the first check
    // between the two.
    clock.advance(std::chrono::hours(23));
    settle();
    EXPECT_TRUE(server.requests().empty());
    clock.advance(std::chrono::hours(1));
    // Waits for the request to reach the server, since moving the clock only sets the check going.
    server.waitForRequests(1);
    settle();
    // The recorder declines to have scheduled finds shown, so neither "attention" nor a dialog
    // follows.
    EXPECT_EQ(recorder->events(), (std::vector<std::string>{"loaded 1", "found 2.0", "will show quietly scheduled"}));

    platform::dispatch::mainQueue().sync([&] { backend->setAutomaticallyChecksForUpdates(false); });
    // Two daily periods pass with the switch off, and the count stays at the one request made
    // before.
    clock.advance(std::chrono::hours(48));
    settle();
    EXPECT_EQ(server.requests().size(), 1u);
}

// The General pane's switches with the suite file locked by another hand:
// setting both flags on the main queue returns at once and they read as set
// while nothing is stored yet; once the lock goes both are stored, the last
// set winning.
TEST_F(AppcastTest, SettingTheFlagsReturnsWhileTheSuiteIsLockedAndStoresThemAfter) {
    backend = makeBackend();
    // Taken now: the suite object waits for its file lock while a write does.
    const auto suiteFile = standard->path();
    // Reads the file itself and not the suite object, so it sees only what has been written to
    // disk. No file, a root that is no dictionary and a missing key all give nullopt.
    const auto storedFlag = [&](const char* key) -> std::optional<bool> {
        std::ifstream file(suiteFile, std::ios::binary);
        if (!file) return std::nullopt;
        const WexBase::Data bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const auto root = WexBase::ValuePropertyList::read(bytes);
        const auto* value = root.dictionaryValue() ? root.dictionaryValue()->find(key) : nullptr;
        if (value == nullptr) return std::nullopt;
        return value->boolValue();
    };
    // Holds the lock file next to the suite, which a write has to take first.
    std::optional<platform::posix::FileLock> blocked =
        platform::posix::FileLock::acquire(suiteFile.string() + ".lock", platform::posix::LockMode::exclusive);
    std::promise<void> set;
    // Posted with async to keep this thread free: if a setter did wait for the lock, a sync call
    // here would never return to release it.
    platform::dispatch::mainQueue().async([&] {
        // Off and then on again, so that the stored value shows whether the last call won.
        backend->setAutomaticallyChecksForUpdates(false);
        backend->setAutomaticallyChecksForUpdates(true);
        backend->setAutomaticallyDownloadsUpdates(true);
        set.set_value();
    });
    // The ten seconds are only a limit for the failing case; normally the promise is fulfilled at
    // once.
    const bool returned = set.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (!returned) blocked.reset(); // lets the waiting main queue go, so the test ends
    ASSERT_TRUE(returned) << "setting a flag waited for the suite file's lock";
    // Both flags read as set although the file has neither, so the getters do not depend on the
    // write having finished.
    EXPECT_TRUE(platform::dispatch::mainQueue().sync(
        [&] { return backend->automaticallyChecksForUpdates() && backend->automaticallyDownloadsUpdates(); }));
    EXPECT_EQ(storedFlag(AppcastUpdateBackend::automaticallyChecksKey), std::nullopt);
    EXPECT_EQ(storedFlag(AppcastUpdateBackend::automaticallyDownloadsKey), std::nullopt);

    blocked.reset();
    // The writes held up by the lock finish here; reading the file any earlier could still miss
    // them.
    drainBackendQueues();
    EXPECT_EQ(storedFlag(AppcastUpdateBackend::automaticallyChecksKey), true);
    EXPECT_EQ(storedFlag(AppcastUpdateBackend::automaticallyDownloadsKey), true);
    EXPECT_TRUE(backend->automaticallyChecksForUpdates());
}

TEST(AppcastUpdateBackendMake, RefusesAMissingKeyAndAnUncappedFeedSession) {
    WexTesting::TemporaryFolder folder;
    AppcastUpdateBackend::Options options{
        .feedSession = std::make_shared<platform::http::Session>(
            platform::http::SessionConfiguration{.maximumBodySize = AppcastFeed::maximumSize}),
        .downloadSession = std::make_shared<platform::http::Session>(),
        .publicKey = {},
        .downloadsFolder = folder.path(),
        .userInterface = std::make_shared<Recorder>(),
        .standardDefaults = platform::defaults::Defaults::open("standard", folder.path())};
    // Each step changes one option. The empty key throws, the same options with a key are
    // accepted, and then a feed session without a body limit throws, so each refusal has a single
    // cause. The download session has no limit throughout and is accepted.
    EXPECT_THROW(AppcastUpdateBackend::make(options), std::invalid_argument);
    options.publicKey = Ed25519PrivateKey::generate().publicKeyRaw();
    EXPECT_NO_THROW(AppcastUpdateBackend::make(options));
    options.feedSession = std::make_shared<platform::http::Session>();
    EXPECT_THROW(AppcastUpdateBackend::make(options), std::invalid_argument);
}

TEST(AppcastFeed, DropsItemsMissingRequiredFieldsAndIgnoresUnknownOnes) {
    // 64 bytes is the length of an Ed25519 signature, so this one decodes to the right size and is
    // kept.
    const std::string signature = WexBase::base64Encoded(WexBase::Data(64, 7));
    // Of the seven items builds 5 and 9 remain. Build 9 stays because signature and notes link are
    // optional: "AAAA" decodes to 3 bytes and is dropped, as is the link that is no web address,
    // while the item itself is kept.
    const auto appcast = AppcastFeed::parse(R"json({"version": 3, "items": [
        {"buildNumber": 5, "displayVersion": "5", "file": {"url": "https://u.example/a", "length": 9, "signature": ")json" +
                                            signature + R"json("}, "extra": [1]},
        {"displayVersion": "no build", "file": {"url": "https://u.example/a", "length": 9}},
        {"buildNumber": "6", "displayVersion": "text build", "file": {"url": "https://u.example/a", "length": 9}},
        {"buildNumber": 7, "displayVersion": "no file"},
        {"buildNumber": 8, "displayVersion": "plain http", "file": {"url": "http://u.example/a", "length": 9}},
        {"buildNumber": 9, "displayVersion": "bad signature", "releaseNotesURL": "javascript:alert(1)",
         "file": {"url": "https://u.example/a", "length": 9, "signature": "AAAA"}},
        {"buildNumber": 10, "displayVersion": "no length", "file": {"url": "https://u.example/a"}}]})json");
    ASSERT_EQ(appcast.items.size(), 2u);
    EXPECT_EQ(appcast.items[0].file->signature, WexBase::Data(64, 7));
    EXPECT_EQ(appcast.items[1].displayVersion, "bad signature");
    EXPECT_TRUE(appcast.items[1].file->signature.empty());
    EXPECT_EQ(appcast.items[1].releaseNotesURL, std::nullopt);
    // Faults of the whole document throw and are not skipped like a bad item: an empty text, a
    // root that is no object, items that are no array, text after the end, and a comment.
    for (const char* broken : {"", "[]", "{\"items\": {}}", "{\"items\": []} x", "{\"items\": [] /* c */}"}) {
        EXPECT_THROW(AppcastFeed::parse(broken), FeedError) << broken;
    }
}

} // namespace

// The statement is what release tools sign: its form never changes unnoticed.
TEST(UpdateFileVerifier, TheStatementNamesBuildVersionLengthAndTheFilesDigest) {
    // The expected text is written out in full and not built with the code under test, so a change
    // of wording, order or letter case shows here.
    const std::string bytes = "abc";
    const auto digest = platform::crypto::digest(platform::crypto::DigestAlgorithm::sha512,
                                                 {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    // The length is taken from the item and not measured, so it has to be given to match the three
    // bytes.
    AppcastItem item{.buildNumber = 1300, .displayVersion = "2.8.0", .file = AppcastFile{.length = 3}};
    EXPECT_EQ(UpdateFileVerifier::signedStatement(item, digest),
              "wexlo-update 1\nbuild 1300\nversion 2.8.0\nlength 3\nsha512 "
              "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f\n");
    item.displayVersion = "2.8.0\nlength 3";
    EXPECT_EQ(UpdateFileVerifier::signedStatement(item, digest), std::nullopt) << "a line break could restate a field";
    // Puts the valid version back, so that the missing file alone causes the last refusal.
    item.displayVersion = "2.8.0";
    item.file.reset();
    EXPECT_EQ(UpdateFileVerifier::signedStatement(item, digest), std::nullopt);
}

// The firmware check against a loopback HTTP server, on the synced
// preferences' fixture (real suite files, the main queue on a manual clock):
// the requests it sends, how each reply reads, the hourly throttle, the daily
// re-check and the notified tokens in the standard defaults.

#include "WexCore/DeviceServices/DeviceFirmwareUpdateChecker.hpp"

#include "WexCore/tests/SyncedPreferencesFixture.hpp"

#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "WexFoundation/Version/AppVersion.hpp"
#include "platform/http/URLError.hpp"
#include "testing/DBusMock.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include "WexBase/ValueFormatError.hpp"

#include <gtest/gtest.h>

#include <future>

namespace {

using namespace std::chrono_literals;
using WexCore::DeviceFirmwareUpdateChecker;
using WexFoundation::Device;
using WexTesting::HttpReply;

// The id and model show up in log lines as "A (Device1,8206)", which the tests match word for
// word. The default model is the one that the fixture's catalogue translates.
Device firmwareHeadset(std::string id, WexBase::Data address, std::string model = "Device1,8206") {
    Device device;
    device.id = std::move(id);
    device.model = std::move(model);
    device.address = std::move(address);
    return device;
}

const WexBase::Data kAddressA{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x01};
const WexBase::Data kAddressB{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0x02};

// The build is pasted in without escaping, so it must not contain quotes or backslashes.
std::string updateBody(const std::string& build) { return "{\"availableUpdate\": {\"build\": \"" + build + "\"}}"; }

// Checkers made by one test share the preferences, the manual clock, the loopback server and one
// suite file, but each has its own defaults object. Replies come in asynchronously, so a test
// first waits for a log line, a request count or a notice and then asserts.
class FirmwareCheckerTest : public PreferencesTesting::SyncedPreferencesTest {
protected:
    FirmwareCheckerTest() { prefs = makePreferences(); }
    ~FirmwareCheckerTest() override {
        // `notified` is declared last and would be destroyed before the checkers, whose handlers
        // push into it. Clearing the checkers by hand reverses that order.
        checkers.clear();
        drainMain();   // a notice under way finishes before `notified` goes
    }

    // A checker with its own object on the fixture's standard suite file.
    DeviceFirmwareUpdateChecker& makeChecker(double timeoutInterval = 60, std::string baseURL = {}) {
        // The checker receives a raw pointer to this object, so the vector has to keep it alive
        // for as long as the checker exists.
        suites.push_back(platform::defaults::Defaults::open("org.example.tool", root() / "Preferences"));
        WexFoundation::DeviceCharacteristicsMap map;
        // This is the sole translation: Device1,8206 is sent as ZorPods2,1, and a model missing
        // from the map is sent as it stands.
        map.models = {{"Device1,8206", "ZorPods2,1"}};
        checkers.push_back(std::make_unique<DeviceFirmwareUpdateChecker>(
            prefs, std::make_shared<WexFoundation::InMemoryDeviceKnowledgeManager>(std::move(map)),
            DeviceFirmwareUpdateChecker::Options{.baseURL = baseURL.empty() ? server.url("/v2") : baseURL,
                                                 .timeoutInterval = timeoutInterval,
                                                 .defaults = suites.back().get(),
                                                 .clock = &clock}));
        // The reference stays valid when later checkers are added, because the vector moves the
        // owning pointers and not the checkers themselves.
        auto& checker = *checkers.back();
        checker.setHandleFirmwareUpdateAvailable([this](const Device& device, const WexCore::DeviceFirmwareUpdate& update) {
            EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent());
            notified.push(device.id + " " + update.build);
        });
        return checker;
    }

    // Returns once the call itself has run on the main queue, without waiting for the reply. What
    // is decided during the call, such as throttling or the disabled setting, can be asserted at
    // once; what depends on the reply has to be awaited.
    void check(DeviceFirmwareUpdateChecker& checker, const Device& device, const std::string& version = "6A300") {
        platform::dispatch::mainQueue().sync([&] { checker.checkForFirmwareUpdates(device, version); });
    }
    // Requests to the check endpoint so far.
    std::size_t checks() const {
        std::size_t count = 0;
        // The comparison adds 0 or 1. The path carries no query, so checks for different models
        // count alike.
        for (const auto& request : server.requests()) count += request.path == "/v2/check";
        return count;
    }
    // Waits until the log holds the line (debug lines end each check).
    bool logged(const std::string& line) {
        return WexTesting::waitUntil([&] { return log.contains(line); }, 10s);
    }
    // Reads through the first checker's defaults object, so at least one checker must have been
    // made. The suites outlive `checkers.clear()`, which lets a test read the tokens afterwards.
    // An empty optional means that no token was ever stored.
    std::optional<WexBase::Value> tokens() const { return suites.front()->value("firmwareUpdateNotifiedDeviceTokens"); }

    WexTesting::LogLines log;
    WexTesting::LoopbackHttpServer server;
    std::vector<std::shared_ptr<platform::defaults::Defaults>> suites;
    std::vector<std::unique_ptr<DeviceFirmwareUpdateChecker>> checkers;
    WexTesting::Inbox<std::string> notified;
};

TEST_F(FirmwareCheckerTest, RequestsEncodeTheirTextsAndCarryTheVersion) {
    auto& checker = makeChecker();
    server.reply("/v2/check", {.body = "{}"});
    server.reply("/v2/latestFirmwareVersion", {.body = R"({"model": "a", "build": "b"})"});
    server.reply("/v2/supportedDeviceModels", {.body = R"({"supportedDeviceModels": ["ZorPods2,1", "Solo3,1"]})"});

    check(checker, firmwareHeadset("A", kAddressA, "Zor&Pods #2 +x=y"), "6A 300");
    check(checker, firmwareHeadset("B", kAddressB), "7B1");
    // The callbacks hold references to these local promises, so both results have to be collected
    // before the test returns.
    std::promise<std::variant<WexCore::DeviceFirmwareSupportedModelsResponse, std::exception_ptr>> models;
    checker.fetchSupportedDeviceModels([&](auto result) { models.set_value(std::move(result)); });
    std::promise<std::variant<WexCore::DeviceFirmwareUpdateLatestVersionResponse, std::exception_ptr>> latest;
    checker.fetchLatestFirmwareVersion("a&b=c", [&](auto result) { latest.set_value(std::move(result)); });

    EXPECT_EQ(std::get<WexCore::DeviceFirmwareSupportedModelsResponse>(models.get_future().get()).supportedDeviceModels,
              (std::vector<std::string>{"ZorPods2,1", "Solo3,1"}));
    EXPECT_EQ(std::get<WexCore::DeviceFirmwareUpdateLatestVersionResponse>(latest.get_future().get()),
              (WexCore::DeviceFirmwareUpdateLatestVersionResponse{"a", "b"}));
    auto requests = server.waitForRequests(4);
    // The comparison below expects exactly four targets, one for each call made above.
    ASSERT_EQ(requests.size(), 4u);
    std::vector<std::string> targets;
    for (const auto& request : requests) {
        targets.push_back(request.target);
        EXPECT_EQ(request.method, "GET");
        EXPECT_EQ(request.header("X-Wexlo-Version"), WexFoundation::appShortVersionString());
    }
    // The four requests run independently and may arrive in any order. Sorting makes them
    // comparable with a list that has to be written in ascending order too, with "Zor%" ahead of
    // "ZorP".
    std::sort(targets.begin(), targets.end());
    EXPECT_EQ(targets, (std::vector<std::string>{
                           "/v2/check?model=Zor%26Pods%20%232%20%2Bx%3Dy&build=6A%20300",
                           "/v2/check?model=ZorPods2,1&build=7B1",   // the catalogue's model for Device1,8206
                           "/v2/latestFirmwareVersion?model=a%26b%3Dc",
                           "/v2/supportedDeviceModels?",
                       }));
}

// What a reply's body and status make of a look-up.
TEST_F(FirmwareCheckerTest, RepliesReadAsTheRecordOrTheirError) {
    // A timeout of one second keeps the case without an answer short; the default would hold the
    // test for a minute.
    auto& checker = makeChecker(1);
    enum class Outcome { record, display, status, missingBody, decoding, url };
    struct Case {
        const char* name;
        HttpReply reply;
        Outcome outcome;
        std::string detail{}; // the error text, the status or the URL error's code
    };
    // The cases fix an order of precedence. An error text wins over the status and even over a
    // complete record, as "Withdrawn" shows. Without such a text, a 500 reports its status whether
    // the body is JSON or HTML. 204 and 304 count as a missing body, whereas an empty body with
    // 200 is a decoding failure. The oversized body is one byte over the limit and made of spaces,
    // so its URL error shows that size is judged before content.
    const std::vector<Case> cases = {
        {"a record", {.body = R"({"model": "M", "build": "B2", "extra": 1})"}, Outcome::record},
        {"the version under its own name", {.body = R"({"model": "M", "version": "B2"})"}, Outcome::decoding},
        {"a number for the build", {.body = R"({"model": "M", "build": 123})"}, Outcome::decoding},
        {"an empty body", {.body = ""}, Outcome::decoding},
        {"an error with 200", {.body = R"({"error": "Unknown model"})"}, Outcome::display, "Unknown model"},
        {"an error with 500", {.status = 500, .body = R"({"error": "Down"})"}, Outcome::display, "Down"},
        {"an error beside the record", {.body = R"({"model": "M", "build": "B", "error": "Withdrawn"})"},
         Outcome::display, "Withdrawn"},
        {"an empty object with 500", {.status = 500, .body = "{}"}, Outcome::status, "500"},
        {"an HTML page with 500", {.status = 500, .body = "<html><body>Oops</body></html>"}, Outcome::status, "500"},
        {"204", {.status = 204}, Outcome::missingBody},
        {"304", {.status = 304}, Outcome::missingBody},
        {"too large", {.body = std::string(DeviceFirmwareUpdateChecker::maximumBodySize + 1, ' ')}, Outcome::url,
         std::to_string(platform::http::URLError::dataLengthExceedsMaximum)},
        {"no answer", {.hold = true}, Outcome::url, std::to_string(platform::http::URLError::timedOut)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Replaces the reply for the same path, so each look-up has to finish before the next case
        // sets its own.
        server.reply("/v2/latestFirmwareVersion", c.reply);
        std::promise<std::variant<WexCore::DeviceFirmwareUpdateLatestVersionResponse, std::exception_ptr>> done;
        checker.fetchLatestFirmwareVersion("M", [&](auto result) { done.set_value(std::move(result)); });
        const auto result = done.get_future().get();
        if (c.outcome == Outcome::record) {
            EXPECT_EQ(std::get<0>(result), (WexCore::DeviceFirmwareUpdateLatestVersionResponse{"M", "B2"}));
            continue;
        }
        // Index 1 holds the exception. If a record came back instead, reading the exception below
        // would itself throw, so the test stops here.
        ASSERT_EQ(result.index(), 1u);
        try {
            // An exception pointer can be told apart only by throwing it again. Each handler
            // checks that its type is the one the case expects, and a type without a handler
            // leaves the loop and fails the test.
            std::rethrow_exception(std::get<1>(result));
        } catch (const DeviceFirmwareUpdateChecker::DisplayError& error) {
            EXPECT_EQ(c.outcome, Outcome::display);
            EXPECT_EQ(error.errorDescription(), c.detail);
        } catch (const DeviceFirmwareUpdateChecker::StatusError& error) {
            EXPECT_EQ(c.outcome, Outcome::status);
            EXPECT_EQ(std::to_string(error.statusCode()), c.detail);
        } catch (const platform::http::URLError& error) {
            EXPECT_EQ(c.outcome, Outcome::url);
            EXPECT_EQ(std::to_string(error.code()), c.detail);
        } catch (const WexBase::DomainError& error) {
            EXPECT_EQ(c.outcome, Outcome::missingBody);
            EXPECT_EQ(error.domain(), WexBase::BuildIdentity::identifier("WexCore"));
            EXPECT_EQ(error.code(), 1002);
        } catch (const WexFoundation::Coding::DecodingError&) {
            EXPECT_EQ(c.outcome, Outcome::decoding);
        } catch (const WexBase::ValueFormatError&) {
            // Content that cannot be read may surface as either of two exception types; both count
            // as the same outcome.
            EXPECT_EQ(c.outcome, Outcome::decoding);
        }
        // In the case without an answer the checker has given up by now, but the server still
        // holds the request. Releasing it keeps it from lingering into later work.
        server.releaseHeldReplies();
    }
}

TEST_F(FirmwareCheckerTest, ARequestThatCannotBeBuiltStillCompletes) {
    // The space makes the base address unusable as a URL, so the failure comes before any
    // connection is tried.
    auto& checker = makeChecker(60, "http://127.0.0.1:9/firmware v2");
    std::optional<std::int64_t> code;
    checker.fetchSupportedDeviceModels([&](auto result) {
        try {
            std::rethrow_exception(std::get<1>(result));
        } catch (const platform::http::URLError& error) {
            code = error.code();
        }
    });
    // Nothing waits here, so the callback must have run before the fetch returned. A completion
    // delivered later would find `code` still empty and would write to a local that may be gone.
    EXPECT_EQ(code, platform::http::URLError::badURL);
    EXPECT_TRUE(log.contains("Failed to generate URLComponents from endpoint URL"));
    EXPECT_TRUE(log.contains("Failed to generate request"));
}

TEST_F(FirmwareCheckerTest, EachHeadsetAndBuildIsAnnouncedOnceAcrossCheckers) {
    // The handler reads this variable by reference for each reply. It is changed further down only
    // after the three notices have arrived, when no reply is still being made from it.
    std::string build = "B1";
    server.handle("/v2/check", [&](const auto&) {
        return HttpReply{.body = updateBody(build)};
    });
    auto& first = makeChecker();
    check(first, firmwareHeadset("A", kAddressA));
    EXPECT_EQ(notified.waitFor(1), std::vector<std::string>{"A B1"});

    auto& second = makeChecker();   // another launch: its own suite object on the same file
    // The id is new but the address is A's, and the token is built from address and build. The
    // stored aa:bb:cc:dd:ee:01+B1 therefore silences this notice, even though another checker
    // wrote it.
    check(second, firmwareHeadset("A-again", kAddressA));
    EXPECT_TRUE(logged("Already notified user for this A-again (Device1,8206) on B1, ignoring firmware update"));
    // Devices without an address do not silence each other.
    check(second, firmwareHeadset("X", {}));
    // Three bytes do not make a full address, so Y is remembered by its id, as X is: the tokens
    // are Y+B1 and X+B1.
    check(second, firmwareHeadset("Y", {1, 2, 3}));
    EXPECT_EQ(notified.waitFor(3).size(), 3u);
    build = "B2";
    // One hour takes the first checker past its throttle for A. With the new build the token
    // differs from the stored one, so the same headset is announced again.
    clock.advance(1h);
    check(first, firmwareHeadset("A", kAddressA));
    const auto seen = notified.waitFor(4);
    // Compared as a set because the replies for X and Y may arrive in either order.
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()),
              (std::set<std::string>{"A B1", "X B1", "Y B1", "A B2"}));
    const auto stored = tokens();
    // Guards the dereferences below, which need a stored value that is an array.
    ASSERT_TRUE(stored && stored->arrayValue());
    std::set<std::string> texts;
    for (const auto& token : *stored->arrayValue()) texts.insert(*token.stringValue());
    EXPECT_EQ(texts, (std::set<std::string>{"aa:bb:cc:dd:ee:01+B1", "X+B1", "Y+B1", "aa:bb:cc:dd:ee:01+B2"}));
}

TEST_F(FirmwareCheckerTest, AReplyForACheckerThatIsGoneIsDropped) {
    // Holding the reply opens a gap in which the checker can be destroyed while its request is
    // still under way.
    server.reply("/v2/check", {.body = updateBody("B1"), .hold = true});
    check(makeChecker(), firmwareHeadset("A", kAddressA));
    // The request has to reach the server before the checker goes; otherwise the test could pass
    // because nothing was ever sent.
    server.waitForRequests(1);
    checkers.clear();
    server.releaseHeldReplies();
    // The reply arrives within milliseconds; nothing may read it.
    EXPECT_FALSE(WexTesting::waitUntil([&] { return log.contains("Found firmware update for A"); }, 500ms));
    drainMain();
    // Asks for no notices and waits no time, so it simply reads what has arrived. Draining the
    // main queue first makes sure that a notice already queued would be seen.
    EXPECT_TRUE(notified.waitFor(0, 0ms).empty());
    EXPECT_EQ(tokens(), std::nullopt);
}

TEST_F(FirmwareCheckerTest, NoUpdateRepliesAnnounceNothing) {
    auto& checker = makeChecker();
    const std::vector<std::pair<std::string, std::string>> replies = {
        {"null", R"({"availableUpdate": null})"}, {"an empty object", "{}"}};
    for (const auto& [name, body] : replies) {
        SCOPED_TRACE(name);
        server.reply("/v2/check", {.body = body});
        // The reply's name doubles as the device id. The throttle goes by id and not by address,
        // so the second check goes out although both devices share kAddressA, and each leaves a
        // log line of its own.
        check(checker, firmwareHeadset(name, kAddressA));
        // This line marks the end of the check; without waiting for it, the empty inbox below
        // would prove nothing.
        EXPECT_TRUE(logged("No firmware updates available for " + name + " (Device1,8206)"));
    }
    EXPECT_TRUE(notified.waitFor(0, 0ms).empty());
    EXPECT_EQ(tokens(), std::nullopt);
}

// The throttle runs on the injected boot-time clock alone: the wall clock
// moves by milliseconds here while the checker's clock moves by hours.
TEST_F(FirmwareCheckerTest, OneCheckAnHourPerDeviceEvenWhenItFailed) {
    auto& checker = makeChecker();
    server.reply("/v2/check", {.status = 500, .body = "{}"});
    const auto headset = firmwareHeadset("A", kAddressA);
    check(checker, headset);
    EXPECT_TRUE(logged("Failed to check for firmware updates for A (Device1,8206): The firmware service answered with HTTP status 500."));
    // One second short of the hour, which is the last moment at which the check must still be held
    // back.
    clock.advance(3'599s);
    check(checker, headset);
    EXPECT_TRUE(log.contains("Firmware update check throttled for A (Device1,8206)"));
    check(checker, firmwareHeadset("B", kAddressB));   // another device is not held back
    clock.advance(1s);
    // Exactly 3,600 seconds after the first check. The throttled attempt a second earlier did not
    // restart the hour, and neither did the failed reply shorten it.
    check(checker, headset);
    server.waitForRequests(3);
    // Two checks for A and one for B; the throttled one never reached the server.
    EXPECT_EQ(checks(), 3u);
}

TEST_F(FirmwareCheckerTest, TheSettingTurnedOffChecksAndRemembersNothing) {
    auto& checker = makeChecker();
    server.reply("/v2/check", {.body = "{}"});
    prefs->isCheckingForFirmwareUpdatesEnabled().setWrappedValue(false);
    check(checker, firmwareHeadset("A", kAddressA));
    EXPECT_TRUE(log.contains("Checking for firmware updates is disabled in settings"));
    // With the setting off the earlier check was not remembered, so the day that passes next has
    // no device to check again.
    platform::dispatch::mainQueue().sync([&] { checker.startPeriodicChecks(); });
    clock.advance(24h);
    drainMain();
    EXPECT_FALSE(log.contains("Added A"));

    prefs->isCheckingForFirmwareUpdatesEnabled().setWrappedValue(true);
    check(checker, firmwareHeadset("A", kAddressA));   // not throttled: the first check left no date
    server.waitForRequests(1);
    // The count covers the whole test, so a single request also shows that none was sent while the
    // setting was off.
    EXPECT_EQ(checks(), 1u);
    EXPECT_TRUE(log.contains("Added A (Device1,8206) to the list of checked devices"));
}

TEST_F(FirmwareCheckerTest, TheDailyCheckCoversNineDevicesAndForgetsTen) {
    auto& checker = makeChecker();
    server.reply("/v2/check", {.body = "{}"});
    // Started before any device is checked, so the daily interval is counted from the clock's
    // starting point and the steps below add up to it.
    platform::dispatch::mainQueue().sync([&] { checker.startPeriodicChecks(); });
    // All nine share one address and are still checked and remembered separately, because the list
    // goes by id.
    for (int device = 0; device < 9; ++device) check(checker, firmwareHeadset("D" + std::to_string(device), kAddressA));
    clock.advance(1h);
    // The hour just added lets D0 past its throttle. This is the tenth request, but the list still
    // holds nine devices.
    check(checker, firmwareHeadset("D0", kAddressA), "newer");   // replaces D0's entry
    server.waitForRequests(10);
    // 1 h + 23 h - 1 s leaves the clock one second short of the day.
    clock.advance(23h - 1s);
    drainMain();
    EXPECT_EQ(checks(), 10u) << "nothing before the day is up";
    clock.advance(1s);
    drainMain();
    // Ten earlier requests plus one for each of the nine remembered devices make 19.
    const auto requests = server.waitForRequests(19);
    EXPECT_EQ(checks(), 19u);
    // Skips the first ten requests, since the tenth was itself sent with "newer" and would be
    // counted as well.
    const auto newer = std::count_if(requests.begin() + 10, requests.end(),
                                     [](const auto& r) { return r.target.ends_with("build=newer"); });
    EXPECT_EQ(newer, 1) << "D0 re-checked once, with its latest version";
    const auto lines = log.lines();
    // Neither the new version nor the daily re-check logs D0 as added again.
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.starts_with("Added D0 "); }), 1);

    // Nine devices were still re-checked in full above; a tenth takes the list over what the daily
    // check will cover.
    check(checker, firmwareHeadset("D9", kAddressA));   // the tenth
    server.waitForRequests(20);
    clock.advance(24h);
    drainMain();
    EXPECT_TRUE(log.contains("Too many checked devices, cleaning up"));
    // The second daily run emptied the list instead of checking it, so the count stays at 19 plus
    // the one check for D9.
    EXPECT_EQ(checks(), 20u);
    check(checker, firmwareHeadset("D9", kAddressA));   // forgotten, so not throttled
    server.waitForRequests(21);
    EXPECT_EQ(checks(), 21u);
}

} // namespace

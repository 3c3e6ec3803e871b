// The feedback client against a loopback HTTP server that records every
// request: what goes on the wire, and how each kind of answer ends.

#include "feedback-core/FeedbackAPIClient.hpp"

#include "WexBase/ValueFormatError.hpp"
#include "WexBase/ValueJSON.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"
#include "WexFoundation/Version/AppUserAgent.hpp"
#include "WexFoundation/Version/AppVersion.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/http/URLError.hpp"
#include "testing/Inbox.hpp"
#include "testing/LogLines.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <variant>

using namespace TellkitCore;
using WexTesting::HttpReply;
using WexTesting::LoopbackHttpServer;

namespace TellkitCoreTesting {
// Drives the feedback client over real sockets and checks both ends: the requests the server
// recorded and the outcome the caller got. A test usually scripts a reply for a path, makes a
// client for the fixture's server, and passes the returned result to await(), which blocks until a
// value or an error arrives. failureText() then turns that outcome into a short string, so tables
// of cases can compare error types as text. Update checks use a callback instead and are collected
// through an inbox. A resetting server and a closed port supply the transport failures.
TellkitCore::Environment makeEnvironment(std::string baseURL, std::string apiKey);
}

namespace {

// Expected in the x-wexlo-api-key header, and searched for in the log lines, where it must not
// appear.
constexpr const char* kKey = "0123456789abcdef0123456789abcdef";

// A complete configuration that decodes. It also serves as the body of replies that must fail,
// which proves that the status or the size caused the failure and not the content.
const char* kConfig = R"({"minVersion":"1.0","minBuildNumber":1,"minBuildNumberBeta":1,"minMessageLength":5,
    "maxMessageLength":500,"maxAttachmentSize":1000,"reasons":[],"frequencies":[],"blockedOSBuilds":[],"knownIssues":[]})";

// What one subscription ended with.
template <class T>
using Outcome = std::variant<T, std::exception_ptr>;

// Turns an asynchronous result into a plain return value. Both callbacks refer to the local inbox,
// and the token is held until the wait is over. With keep, the caller takes over the subscription
// instead of letting it end here.
template <class T>
Outcome<T> await(const OneShotResult<T>& result, WexBase::Cancellable* keep = nullptr) {
    WexTesting::Inbox<Outcome<T>> outcomes;
    auto token = result.subscribe([&](const T& value) { outcomes.push(value); },
                                  [&](std::exception_ptr error) { outcomes.push(error); });
    const auto values = outcomes.waitFor(1);
    if (keep) *keep = std::move(token);
    // An empty list means that the wait ran out. Throwing makes the test fail with a reason, where
    // front() on an empty vector would be undefined.
    if (values.empty()) throw std::runtime_error("no outcome");
    return values.front();
}

// Rethrows the failure to compare its type; the value means "no failure".
template <class T>
std::string failureText(const Outcome<T>& outcome) {
    if (std::holds_alternative<T>(outcome)) return "<value>";
    try {
        // An exception_ptr cannot be inspected directly, so it is thrown again and the handlers
        // pick out its type. An unexpected type ends as "other", which matches none of the
        // expected texts.
        std::rethrow_exception(std::get<std::exception_ptr>(outcome));
    } catch (const FeedbackAPIClient::APIError& error) {
        return "APIError: " + error.localizedDescription;
    } catch (const platform::http::URLError& error) {
        return "URLError " + std::to_string(error.code());
    } catch (const WexFoundation::Coding::DecodingError&) {
        return "DecodingError";
    } catch (const WexBase::ValueFormatError&) {
        return "ValueFormatError";
    } catch (...) {
        return "other";
    }
}

// Gives each test its own server. Clients are created inside the test body, so they are gone
// before the server they talk to.
struct ClientFixture : ::testing::Test {
    FeedbackAPIClient makeClient(FeedbackAPIClient::Options options = {}) {
        return FeedbackAPIClient("train-1", TellkitCoreTesting::makeEnvironment(server.url("/v1"), kKey), false, options);
    }

    LoopbackHttpServer server;
};

// A server that accepts one connection and closes it without answering.
class ResettingServer {
public:
    ResettingServer() {
        // The address below is zero-initialised, so its port is 0 and the system picks a free one.
        // getsockname() reads it back for url().
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 4);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started last, once the socket listens and the port is known. It serves a single
        // connection and then ends.
        thread_ = std::thread([this] {
            const int connection = ::accept(socket_, nullptr, nullptr);
            if (connection >= 0) {
                // Takes in part of the request before resetting, so the client loses a connection
                // it had already established and used, which differs from being refused.
                char buffer[4096];
                (void)::recv(connection, buffer, sizeof buffer, 0);
                linger hard{1, 0};  // a reset, not an orderly close
                ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                ::close(connection);
            }
        });
    }
    ~ResettingServer() {
        ::shutdown(socket_, SHUT_RDWR);
        // The shutdown before this wakes accept() if no client ever came; without it the join
        // could wait for good. The socket is closed after the join so that the thread never uses a
        // descriptor that has been given back.
        thread_.join();
        ::close(socket_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/v1"; }

private:
    int socket_ = -1;
    int port_ = 0;
    std::thread thread_;
};

} // namespace

TEST_F(ClientFixture, ConfigurationRequestCarriesTheFourHeaderFields) {
    server.reply("/v1/config", {.body = kConfig});
    const auto client = makeClient();
    const auto outcome = await(client.fetchConfig());
    ASSERT_TRUE(std::holds_alternative<Config>(outcome)) << failureText(outcome);
    EXPECT_EQ(std::get<Config>(outcome).maxMessageLength, 500);

    // at() throws if nothing was recorded, so a request that was never sent fails the test at this
    // point.
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/v1/config");
    EXPECT_EQ(request.header("User-Agent"), WexFoundation::AppUserAgent::current());
    EXPECT_EQ(request.header("x-feedback-release-train"), "train-1");
    EXPECT_EQ(request.header("x-wexlo-api-key"), kKey);
    // The header value is base64 around a JSON object. Its first key is checked too, so the order
    // of the keys counts.
    const auto info = WexBase::ValueJSON::read(*WexBase::base64Decoded(*request.header("x-feedback-version-info")));
    EXPECT_EQ(info.dictionaryValue()->keys().front(), "appVersion");
    EXPECT_TRUE(info.dictionaryValue()->contains("osBuild"));
}

TEST_F(ClientFixture, OnlyATwoHundredAnswerWithTheRightShapeSucceeds) {
    ResettingServer resetting;
    struct Case {
        std::string name;
        HttpReply reply;
        std::string expected;
    };
    // Several cases pair a valid body with another defect. In the huge one, two MiB of spaces
    // precede good JSON, and since JSON allows leading space, the size limit alone can reject it.
    const std::vector<Case> cases = {
        {"missing key", {.body = R"({"minVersion":"1.0"})"}, "DecodingError"},
        {"error status with a valid body", {.status = 500, .body = kConfig}, "APIError: The feedback service answered with HTTP status 500"},
        {"empty body", {.body = ""}, "ValueFormatError"},
        {"HTML", {.headers = {{"Content-Type", "text/html"}}, .body = "<html>oops</html>"}, "ValueFormatError"},
        {"redirect", {.status = 302, .headers = {{"Location", "/v1/elsewhere"}}, .body = kConfig},
         "APIError: The feedback service answered with HTTP status 302"},
        {"huge body", {.body = std::string(2 * 1024 * 1024, ' ') + kConfig},
         "URLError " + std::to_string(platform::http::URLError::dataLengthExceedsMaximum)},
        {"slow", {.hold = true}, "URLError " + std::to_string(platform::http::URLError::timedOut)},
    };
    // The limit of 0.3 seconds is meant for the held reply, which would otherwise keep the test
    // waiting for the client's default timeout.
    const auto client = makeClient({.requestTimeout = 0.3});
    for (const auto& c : cases) {
        // Sets a new reply for the same path on each round, so the cases differ in nothing but the
        // answer.
        server.reply("/v1/config", c.reply);
        EXPECT_EQ(failureText(await(client.fetchConfig())), c.expected) << c.name;
        // Lets go of the reply held for the slow case, so that it does not linger on the server
        // after its client has given up.
        server.releaseHeldReplies();
    }
    for (const auto& request : server.requests()) EXPECT_EQ(request.path, "/v1/config");  // the redirect was not followed

    // Uses a client of its own, because the fixture's server always answers properly at the socket
    // level.
    const FeedbackAPIClient reset("t", TellkitCoreTesting::makeEnvironment(resetting.url(), kKey), false);
    EXPECT_EQ(failureText(await(reset.fetchConfig())),
              "URLError " + std::to_string(platform::http::URLError::networkConnectionLost));
}

TEST_F(ClientFixture, AnUnconfiguredEnvironmentSendsNothing) {
    // With neither an address nor a key, each call has to fail with the same "not configured"
    // error, and the server must see no request.
    const FeedbackAPIClient client("t", TellkitCoreTesting::makeEnvironment("", ""), false);
    EXPECT_FALSE(client.environment().isConfigured());
    const std::string expected = "APIError: " + FeedbackAPIClient::APIError::notConfigured().localizedDescription;
    EXPECT_EQ(failureText(await(client.fetchConfig())), expected);
    EXPECT_EQ(failureText(await(client.uploadAttachment(Feedback(), "a", "txt", WexBase::Data{1}))), expected);
    EXPECT_EQ(failureText(await(client.submitFeedback(Feedback(), {}))), expected);
    WexTesting::Inbox<bool> failed;
    // Pushes true just when there is no response and there is an error, so a fallback answer would
    // show up as false.
    client.checkForUpdates([&](auto response, std::exception_ptr error) { failed.push(!response && error); });
    EXPECT_EQ(failed.waitFor(1), std::vector<bool>{true});
    EXPECT_FALSE(Environment::current().isConfigured());  // this build names no service
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ClientFixture, UploadSendsTheBytesAsTheyAreWithEscapedQueryItems) {
    server.reply("/v1/attachments", {.body = R"({"localId":"L","attachmentId":"att-1","name":"log.zip"})"});
    const auto client = makeClient();
    const Feedback draft;
    WexBase::Data bytes(1536 * 1024);  // large enough that libcurl would ask to "Expect" by itself
    // 7 is odd, so the products modulo 256 run through all byte values before repeating, zero
    // included: index 36 gives 252, index 37 gives 3. Text handling or a stop at a zero byte would
    // change the body.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    const auto outcome = await(client.uploadAttachment(draft, "crash log&1+2#3=4", "ips", bytes));
    ASSERT_TRUE(std::holds_alternative<AttachmentUploadResponse>(outcome)) << failureText(outcome);
    EXPECT_EQ(std::get<AttachmentUploadResponse>(outcome).attachmentId, "att-1");

    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    // Each special character in the name is escaped: space to %20, & to %26, + to %2B, # to %23, =
    // to %3D. A bare & would start a new query item and a bare # would end the query.
    EXPECT_EQ(request.target, "/v1/attachments?fileId=crash%20log%261%2B2%233%3D4&localId=" +
                                  draft.localId().uuidString() + "&extension=ips");
    EXPECT_EQ(request.header("Content-Type"), "application/octet-stream");
    EXPECT_EQ(request.header("Expect"), std::nullopt);
    EXPECT_EQ(request.body, std::string(bytes.begin(), bytes.end()));

    // Zero bytes are still posted; an answer without a body is the client's own failure.
    server.reply("/v1/attachments", {.body = ""});
    EXPECT_EQ(failureText(await(client.uploadAttachment(draft, "empty", "txt", {}))),
              "APIError: No data returned from attachment upload service");
    EXPECT_EQ(server.requests().at(1).body, "");
}

TEST_F(ClientFixture, CancellingAnUploadEndsItWithoutAnOutcome) {
    server.reply("/v1/attachments", {.hold = true});
    const auto client = makeClient();
    WexTesting::Inbox<int> outcomes;
    auto token = client.uploadAttachment(Feedback(), "a", "txt", WexBase::Data{1, 2}).subscribe(
        [&](const AttachmentUploadResponse&) { outcomes.push(1); }, [&](std::exception_ptr) { outcomes.push(2); });
    // Waits until the server has the request, so that the cancel meets an upload under way and not
    // one that has yet to start.
    ASSERT_EQ(server.waitForRequests(1).size(), 1u);
    token.cancel();
    // Lets the answer go out after the cancel. A client that still listened would now report an
    // outcome.
    server.releaseHeldReplies();
    // Proving that nothing happens takes a time window: neither callback may fire within half a
    // second.
    EXPECT_TRUE(outcomes.waitFor(1, std::chrono::milliseconds(500)).empty());
}

TEST_F(ClientFixture, ReportPostsTheRequestJSON) {
    server.reply("/v1/reports", {.body = R"({"id":"report-9"})"});
    const auto client = makeClient();
    Feedback draft;
    draft.reason = {.id = 4, .title = "Bug"};
    draft.messages.push_back({.body = "It stops playing."});
    const auto outcome = await(client.submitFeedback(draft, {{.id = "att-1", .name = "log.zip"}}));
    ASSERT_TRUE(std::holds_alternative<FeedbackSubmissionResponse>(outcome)) << failureText(outcome);
    EXPECT_EQ(std::get<FeedbackSubmissionResponse>(outcome).id, "report-9");

    const auto request = server.requests().at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.header("Content-Type"), "application/json");
    const auto body = WexBase::ValueJSON::read(request.body);
    // The keys are compared in order, and frequencyId is among them although the draft sets no
    // frequency.
    EXPECT_EQ(body.dictionaryValue()->keys(),
              (std::vector<std::string>{"localId", "reasonId", "frequencyId", "subject", "messages", "attachments"}));
    // The draft has no subject, and the request fills in this placeholder instead of omitting the
    // field.
    EXPECT_EQ(*body["subject"].stringValue(), "(No Subject)");
    EXPECT_EQ(*body["localId"].stringValue(), draft.localId().uuidString());
}

TEST_F(ClientFixture, UpdateCheckAnswersOnTheMainQueueAndFallsBackToNoUpdate) {
    WexTesting::LogLines logs;
    auto client = makeClient();
    // Runs one update check and returns the answer along with whether an error came with it. at(0)
    // throws if no answer arrived in time.
    const auto check = [&] {
        WexTesting::Inbox<std::pair<std::optional<UpdateCheckResponse>, bool>> answers;
        client.checkForUpdates([&](std::optional<UpdateCheckResponse> response, std::exception_ptr error) {
            EXPECT_TRUE(platform::dispatch::mainQueue().isCurrent());
            answers.push({response, error != nullptr});
        });
        return answers.waitFor(1).at(0);
    };
    const UpdateCheckResponse available{.beta = false, .latestBuild = 99, .updateAvailable = true, .message = "New"};
    struct Case {
        HttpReply reply;
        UpdateCheckResponse expected;
        std::string logged;
    };
    // The last three are faulty answers that must end as "no update" without an error, leaving the
    // reason in the log. The 503 reply even claims that an update is available, which must be
    // ignored.
    const std::vector<Case> cases = {
        {{.body = R"({"beta":false,"latestBuild":99,"updateAvailable":true,"message":"New"})"}, available, ""},
        {{.body = ""}, UpdateCheckResponse::noUpdate(), "No data returned from update check service"},
        {{.body = R"({"latestBuild":99})"}, UpdateCheckResponse::noUpdate(), "Failed to decode update check response: "},
        {{.status = 503, .body = R"({"beta":false,"latestBuild":99,"updateAvailable":true})"},
         UpdateCheckResponse::noUpdate(), "answered with HTTP status 503"},
    };
    for (const auto& c : cases) {
        server.reply("/v1/updateCheck", c.reply);
        const auto [response, failed] = check();
        EXPECT_FALSE(failed);
        EXPECT_EQ(response, c.expected);
        if (!c.logged.empty()) EXPECT_TRUE(logs.contains(c.logged)) << c.logged;
    }
    // Goes through all the lines logged during the four cases, failures included, since error
    // messages could easily quote the request.
    for (const auto& line : logs.lines()) EXPECT_EQ(line.find(kKey), std::string::npos);

    // The train follows the client's current value; the header keeps the first.
    client.setReleaseTrainID("train 2");
    // The answer does not matter here; the call is made for the request it leaves on the server.
    check();
    const auto last = server.requests().back();
    // The query shows the new train with its space escaped as %20, while the header below still
    // carries the train given at construction.
    EXPECT_EQ(last.target, "/v1/updateCheck?buildNumber=" + std::to_string(WexFoundation::appBuildNumber()) +
                               "&train=train%202");
    EXPECT_EQ(last.header("x-feedback-release-train"), "train-1");
}

TEST(FeedbackAPIClient, UpdateCheckPassesTransportErrorsOnAndBetaChatHasNoAnswer) {
    int port = 0;
    {
        // The server lives just long enough to yield a port number. Once the block ends nothing
        // listens there, so the connection attempt fails.
        LoopbackHttpServer gone;
        port = gone.port();
    }
    const FeedbackAPIClient client(
        "t", TellkitCoreTesting::makeEnvironment("http://127.0.0.1:" + std::to_string(port) + "/v1", kKey), false);
    WexTesting::Inbox<bool> failed;
    // Unlike a bad status or body, a failed connection reaches the caller as an error and is not
    // turned into "no update".
    client.checkForUpdates([&](auto response, std::exception_ptr error) { failed.push(!response && error); });
    EXPECT_EQ(failed.waitFor(1), std::vector<bool>{true});

    WexTesting::Inbox<bool> answered;
    client.fetchBetaSlackInfo([&](std::optional<BetaSlackInfo> info) { answered.push(info.has_value()); });
    // Reads the inbox without waiting, so the callback must already have run, with an empty
    // answer, before fetchBetaSlackInfo() returned.
    EXPECT_EQ(answered.values(), std::vector<bool>{false});
}

TEST(FeedbackAPIClient, TheClientOfThisBuildCarriesItsTrainAndTheCurrentEnvironment) {
    const auto client = FeedbackAPIClient::makeForThisBuild();
    // The expected train is derived from the running build and not written out, so the check holds
    // for whichever train the build belongs to.
    EXPECT_EQ(client->releaseTrainID(), FeedbackAPIClient::releaseTrainIdentifier(WexFoundation::currentReleaseTrain()));
    EXPECT_EQ(client->environment(), Environment::current());
}

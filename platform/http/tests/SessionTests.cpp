#include "platform/http/Session.hpp"
#include "platform/http/URLError.hpp"

#include "testing/Inbox.hpp"
#include "testing/TemporaryFolder.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <thread>

using namespace platform::http;
using WexTesting::HttpReply;
using WexTesting::LoopbackHttpServer;
using namespace std::chrono_literals;

namespace {

std::string httpFileText(const std::filesystem::path& path) {
    std::ifstream stream(path, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// What a completion saw, copied out before its file goes away.
struct HttpSeen {
    std::optional<Response> response;
    std::string body;
    std::optional<std::int64_t> errorCode;
    bool fileExisted = false;
    std::filesystem::path location;
};

HttpSeen httpSee(const DownloadOutcome& outcome) {
    HttpSeen seen{outcome.response, {}, std::nullopt, false, {}};
    if (outcome.location) {
        seen.location = *outcome.location;
        seen.fileExisted = std::filesystem::exists(*outcome.location);
        seen.body = httpFileText(*outcome.location);
    }
    if (outcome.error) {
        try {
            std::rethrow_exception(outcome.error);
        } catch (const URLError& error) {
            seen.errorCode = error.code();
        } catch (...) {
            seen.errorCode = 0;
        }
    }
    return seen;
}

HttpSeen httpSee(const DataOutcome& outcome) {
    DownloadOutcome asDownload{outcome.response, std::nullopt, outcome.error};
    auto seen = httpSee(asDownload);
    seen.body = outcome.body;
    return seen;
}

std::int64_t httpErrorCodeOf(const std::function<void()>& work) {
    try {
        work();
    } catch (const URLError& error) {
        return error.code();
    }
    return 0;
}

// Answers every connection with a status line and then one header line per
// interval, a hundred of them, never finishing the header.
class HeaderTrickler {
public:
    explicit HeaderTrickler(std::chrono::milliseconds interval) {
        listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener_, 4) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("HeaderTrickler: cannot listen");
        }
        port_ = ntohs(address.sin_port);
        thread_ = std::thread([this, interval] { serve(interval); });
    }
    ~HeaderTrickler() {
        stop_ = true;
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/headers"; }

private:
    void serve(std::chrono::milliseconds interval) {
        while (!stop_) {
            const int client = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            const std::string status = "HTTP/1.1 200 OK\r\n";
            bool open = send(client, status.data(), status.size(), MSG_NOSIGNAL) > 0;
            for (int line = 0; open && line < 100 && !stop_; ++line) {
                std::this_thread::sleep_for(interval);
                const std::string field = "X-Line-" + std::to_string(line) + ": x\r\n";
                open = send(client, field.data(), field.size(), MSG_NOSIGNAL) > 0;
            }
            close(client);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

std::vector<std::string> httpFolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(HttpHeaderFields, LookUpIgnoresCaseAndSetReplacesEveryField) {
    HeaderFields fields{{"ETag", "\"a\""}, {"Accept", "x"}, {"accept", "y"}};
    EXPECT_EQ(fields.value("etag"), "\"a\"");
    EXPECT_EQ(fields.value("ACCEPT"), "x");
    EXPECT_EQ(fields.value("Missing"), std::nullopt);
    fields.set("Accept", "z");
    EXPECT_EQ(fields.fields().size(), 2u);
    EXPECT_EQ(fields.value("accept"), "z");
}

TEST(HttpPermittedURL, AllowsHttpsAnywhereAndHttpOnlyToThisComputer) {
    const std::pair<const char*, bool> cases[] = {
        {"https://assets.example.invalid/v3/a.plist", true},
        {"http://127.0.0.1:8080/a", true},
        {"http://127.1.2.3/a", true},
        {"http://localhost/a", true},
        {"http://[::1]:99/a", true},
        {"http://assets.example.invalid/a", false},
        {"http://127.0.0.1.example.org/a", false},
        {"ftp://127.0.0.1/a", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
    };
    for (const auto& [url, permitted] : cases) EXPECT_EQ(isPermittedURL(url), permitted) << url;
}

TEST(HttpSession, DownloadsToATemporaryFileThatGoesAwayAfterTheCompletion) {
    LoopbackHttpServer server;
    server.reply("/a.plist", {.status = 200, .headers = {{"ETag", "\"v1\""}}, .body = "payload"});
    Session session({.additionalHeaders = {{"X-WC-VERSION", "1.2"}, {"Accept", "a"}}});
    WexTesting::Inbox<HttpSeen> inbox;
    auto task = session.downloadTask({.url = server.url("/a.plist"), .headers = {{"accept", "b"}}, .timeoutInterval = 10},
                                     [&](const DownloadOutcome& outcome) { inbox.push(httpSee(outcome)); });
    task->resume();
    const auto seen = inbox.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].response);
    EXPECT_EQ(seen[0].response->statusCode, 200);
    EXPECT_EQ(seen[0].response->headers.value("etag"), "\"v1\"");
    EXPECT_TRUE(seen[0].fileExisted);
    EXPECT_EQ(seen[0].body, "payload");
    EXPECT_FALSE(seen[0].errorCode);
    // Removed once the completion has returned (on the delegate queue).
    for (int i = 0; i < 500 && std::filesystem::exists(seen[0].location); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(std::filesystem::exists(seen[0].location));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].header("X-WC-VERSION"), "1.2");
    // The request's own field wins over the session's.
    EXPECT_EQ(requests[0].header("Accept"), "b");
}

// A data task keeps the body in memory: the same answers, limits and
// redirects as a download, and no file in the session's folder.
TEST(HttpSession, DataTasksAnswerInMemoryWithoutAFile) {
    LoopbackHttpServer server;
    server.reply("/t", {.status = 201, .body = "created"});
    server.reply("/old", {.status = 302, .headers = {{"Location", "/new"}}, .body = "moved"});
    server.reply("/new", {.status = 200, .body = "here"});
    server.reply("/missing", {.status = 404, .body = "Not Found"});
    server.reply("/big", {.body = std::string(2048, 'x'), .chunked = true});
    WexTesting::TemporaryFolder folder;
    Session session({.maximumBodySize = 1024, .temporaryDirectory = folder.path()});
    const auto see = [&](Request request) {
        WexTesting::Inbox<HttpSeen> inbox;
        auto task = session.dataTask(std::move(request), [&](const DataOutcome& outcome) { inbox.push(httpSee(outcome)); });
        task->resume();
        const auto seen = inbox.waitFor(1);
        if (seen.size() != 1) throw std::runtime_error("no completion");
        return seen[0];
    };

    const std::string body(4096, 'b');
    const auto posted = see({.url = server.url("/t"), .timeoutInterval = 10, .httpMethod = "POST", .httpBody = body});
    ASSERT_TRUE(posted.response);
    EXPECT_EQ(posted.response->statusCode, 201);
    EXPECT_EQ(posted.body, "created");
    EXPECT_EQ(server.requests().back().body, body);

    const auto redirected = see({.url = server.url("/old"), .timeoutInterval = 10});
    EXPECT_EQ(redirected.body, "here"); // the last hop's body only
    const auto missing = see({.url = server.url("/missing"), .timeoutInterval = 10});
    EXPECT_EQ(missing.response->statusCode, 404);
    EXPECT_EQ(missing.body, "Not Found");
    const auto big = see({.url = server.url("/big"), .timeoutInterval = 10});
    EXPECT_EQ(big.errorCode, URLError::dataLengthExceedsMaximum);
    EXPECT_FALSE(big.response);
    EXPECT_TRUE(big.body.empty());
    EXPECT_TRUE(httpFolderNames(folder.path()).empty());
}

TEST(HttpSession, ErrorStatusesAreResponsesWithTheirBody) {
    LoopbackHttpServer server;
    Session session;
    const auto result = session.download({.url = server.url("/missing"), .timeoutInterval = 10});
    EXPECT_EQ(result.response.statusCode, 404);
    EXPECT_EQ(httpFileText(result.file.path()), "Not Found");
}

TEST(HttpSession, FollowsRedirectsOnlyToPermittedAddresses) {
    LoopbackHttpServer server;
    server.reply("/old", {.status = 302, .headers = {{"Location", "/new"}}, .body = "moved"});
    server.reply("/new", {.status = 200, .body = "here"});
    server.reply("/away", {.status = 301, .headers = {{"Location", "http://example.invalid/x"}}});
    server.reply("/loop", {.status = 302, .headers = {{"Location", "/loop"}}});
    Session session;

    const auto result = session.download({.url = server.url("/old"), .timeoutInterval = 10});
    EXPECT_EQ(result.response.statusCode, 200);
    EXPECT_EQ(result.response.url, server.url("/new"));
    EXPECT_EQ(httpFileText(result.file.path()), "here");

    EXPECT_EQ(httpErrorCodeOf([&] { session.download({.url = server.url("/away"), .timeoutInterval = 10}); }),
              URLError::unsupportedURL);
    EXPECT_EQ(httpErrorCodeOf([&] { session.download({.url = server.url("/loop"), .timeoutInterval = 10}); }),
              URLError::httpTooManyRedirects);
    EXPECT_EQ(httpErrorCodeOf([&] { session.download({.url = "http://example.invalid/a", .timeoutInterval = 10}); }),
              URLError::unsupportedURL);
}

TEST(HttpSession, PostsItsBodyAndAnswersARedirectWithoutFollowingIt) {
    LoopbackHttpServer server;
    server.reply("/t", {.status = 202, .body = "ok"});
    server.reply("/moved", {.status = 307, .headers = {{"Location", "/t"}}});
    Session session;
    const std::string body = "{\"a\":1}" + std::string(4096, ' ');
    const auto result = session.download({.url = server.url("/t"),
                                          .headers = {{"Content-Type", "application/json"}},
                                          .timeoutInterval = 10,
                                          .httpMethod = "POST",
                                          .httpBody = body});
    EXPECT_EQ(result.response.statusCode, 202);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, body);
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");

    // The body is not sent on to wherever a redirect points.
    const auto redirected = session.download(
        {.url = server.url("/moved"), .timeoutInterval = 10, .httpMethod = "POST", .httpBody = "x"});
    EXPECT_EQ(redirected.response.statusCode, 307);
    EXPECT_EQ(server.requests().size(), 2u);
    EXPECT_EQ(httpErrorCodeOf([&] {
                  session.download({.url = server.url("/t"), .timeoutInterval = 10, .httpMethod = "DELETE"});
              }),
              URLError::unsupportedURL);
}

// Request bodies are shared, never copied: an upload of megabytes stays one
// buffer however often its request is copied.
TEST(HttpRequestBody, CopiesShareTheBytesAndAMovedBufferIsTakenOver) {
    WexBase::Data bytes(64 * 1024);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);  // zeros included
    const auto* bytesBuffer = reinterpret_cast<const char*>(bytes.data());
    const Request request{.url = "https://example.org/a", .httpMethod = "POST", .httpBody = std::move(bytes)};
    EXPECT_EQ(request.httpBody.data(), bytesBuffer);
    EXPECT_EQ(request.httpBody.size(), 64u * 1024);
    const Request copy = request;
    EXPECT_EQ(copy.httpBody.data(), bytesBuffer);
    EXPECT_EQ(copy, request);

    std::string text(100 * 1000, 't');
    const char* textBuffer = text.data();
    const RequestBody fromText(std::move(text));
    EXPECT_EQ(fromText.data(), textBuffer);

    // Equal when the bytes are, whatever they were made from.
    EXPECT_EQ(RequestBody("abc"), RequestBody(std::string("abc")));
    EXPECT_EQ(RequestBody("abc"), RequestBody(WexBase::Data{'a', 'b', 'c'}));
    EXPECT_NE(RequestBody("abc"), RequestBody("abd"));
    EXPECT_EQ(RequestBody(), RequestBody(WexBase::Data{}));
    EXPECT_NE(RequestBody().data(), nullptr);
    EXPECT_TRUE(RequestBody(std::string()).empty());
}

TEST(HttpSession, APostedBodyOutlivesTheRequestItWasGivenIn) {
    LoopbackHttpServer server;
    server.reply("/up", {.status = 201, .body = "stored"});
    Session session;
    std::string expected;
    WexTesting::Inbox<HttpSeen> inbox;
    std::shared_ptr<DownloadTask> task;
    {
        WexBase::Data bytes(300 * 1000);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 13);
        expected.assign(bytes.begin(), bytes.end());
        Request request{.url = server.url("/up"),
                        .headers = {{"Content-Type", "application/octet-stream"}},
                        .timeoutInterval = 10,
                        .httpMethod = "POST",
                        .httpBody = std::move(bytes)};
        task = session.dataTask(request, [&](const DataOutcome& outcome) { inbox.push(httpSee(outcome)); });
    }
    task->resume();
    const auto seen = inbox.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    ASSERT_TRUE(seen[0].response);
    EXPECT_EQ(seen[0].response->statusCode, 201);
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].body, expected);
}

TEST(HttpSession, CapsTheBodyWithAndWithoutALength) {
    LoopbackHttpServer server;
    const std::string big(4096, 'x');
    server.reply("/sized", {.body = big});
    server.reply("/chunked", {.body = big, .chunked = true});
    server.reply("/fits", {.body = std::string(1024, 'y'), .chunked = true});
    Session session({.maximumBodySize = 1024});
    for (const char* path : {"/sized", "/chunked"}) {
        EXPECT_EQ(httpErrorCodeOf([&] { session.download({.url = server.url(path), .timeoutInterval = 10}); }),
                  URLError::dataLengthExceedsMaximum)
            << path;
    }
    EXPECT_EQ(httpFileText(session.download({.url = server.url("/fits"), .timeoutInterval = 10}).file.path()).size(),
              1024u);
}

TEST(HttpSession, TimesOutWhenNothingArrives) {
    LoopbackHttpServer server;
    server.reply("/slow", {.hold = true});
    Session session;
    EXPECT_EQ(httpErrorCodeOf([&] { session.download({.url = server.url("/slow"), .timeoutInterval = 0.3}); }),
              URLError::timedOut);
}

// A server that sends a byte (or a header line) just often enough to beat
// the idle limit once kept a transfer going for as long as it liked, and its
// file with it. The deadline (the request's, else the session's) and the
// low-speed limit end it, and no file stays behind.
TEST(HttpSession, ATrickleEndsAtTheDeadlineOrTheLowSpeedLimitAndLeavesNoFile) {
    LoopbackHttpServer server;
    server.reply("/trickle", {.body = std::string(100, 't'), .trickle = 200ms});
    HeaderTrickler headers(200ms);
    WexTesting::TemporaryFolder folder;
    const struct {
        const char* name;
        std::string url;
        double deadline;
        SessionConfiguration configuration;
        double bound;
    } cases[] = {
        {"body, the request's deadline", server.url("/trickle"), 1.5, {.lowSpeedLimit = 0}, 1.5},
        {"header lines, the request's deadline", headers.url(), 1.5, {.lowSpeedLimit = 0}, 1.5},
        {"body, the session's deadline", server.url("/trickle"), 0, {.defaultDeadline = 1.5, .lowSpeedLimit = 0}, 1.5},
        {"body, the low-speed limit", server.url("/trickle"), 0, {.lowSpeedLimit = 1000, .lowSpeedTime = 1}, 3},
    };
    for (auto c : cases) {
        c.configuration.temporaryDirectory = folder.path();
        Session session(c.configuration);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(httpErrorCodeOf([&] { session.download({.url = c.url, .timeoutInterval = 1, .deadline = c.deadline}); }),
                  URLError::timedOut)
            << c.name;
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        // The trickles run for 20 s; the slack is for a loaded machine.
        EXPECT_LT(elapsed.count(), c.bound + 3) << c.name;
        EXPECT_EQ(httpFolderNames(folder.path()), std::vector<std::string>{}) << c.name;
    }

    // A task's completion hears the same, and its file is gone.
    Session session({.temporaryDirectory = folder.path()});
    WexTesting::Inbox<HttpSeen> inbox;
    auto task = session.downloadTask({.url = server.url("/trickle"), .timeoutInterval = 1, .deadline = 1.5},
                                     [&](const DownloadOutcome& outcome) { inbox.push(httpSee(outcome)); });
    task->resume();
    const auto seen = inbox.waitFor(1, 10s);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].errorCode, URLError::timedOut);
    EXPECT_EQ(httpFolderNames(folder.path()), std::vector<std::string>{});
}

// Files that ended with their process are swept when a session starts; a
// live transfer's file (locked) and a new one are not, nor other files.
TEST(HttpSession, StartingSweepsTheFilesOfEndedTransfersOnly) {
    WexTesting::TemporaryFolder folder;
    const auto make = [&](const std::string& name, bool old) {
        std::ofstream(folder.path() / name) << "body";
        if (old) std::filesystem::last_write_time(folder.path() / name, std::filesystem::file_time_type::clock::now() - 2h);
    };
    make("wexlo-download-ended1", true);
    make("wexlo-download-ended2", true);
    make("wexlo-download-live", true);
    make("wexlo-download-new", false);
    make("other-file", true);
    std::filesystem::create_directory(folder.path() / "wexlo-download-dir");
    const int live = open((folder.path() / "wexlo-download-live").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(live, 0);
    ASSERT_EQ(flock(live, LOCK_EX), 0);

    Session session({.temporaryDirectory = folder.path()});
    close(live);
    EXPECT_EQ(httpFolderNames(folder.path()),
              (std::vector<std::string>{"other-file", "wexlo-download-dir", "wexlo-download-live", "wexlo-download-new"}));

    // A download in progress holds its file's lock.
    LoopbackHttpServer server;
    server.reply("/partial", {.body = std::string(2048, 'p'), .partialBody = 100});
    auto task = session.downloadTask({.url = server.url("/partial"), .timeoutInterval = 30}, [](const DownloadOutcome&) {});
    task->resume();
    ASSERT_EQ(server.waitForRequests(1).size(), 1u);
    std::filesystem::path transferFile;
    for (int i = 0; i < 500 && transferFile.empty(); ++i) {
        for (const auto& name : httpFolderNames(folder.path())) {
            if (name.size() == std::string("wexlo-download-XXXXXX").size() && name.starts_with("wexlo-download-")) {
                transferFile = folder.path() / name;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    ASSERT_FALSE(transferFile.empty());
    const int held = open(transferFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    EXPECT_NE(flock(held, LOCK_EX | LOCK_NB), 0);
    close(held);
    task->cancel();
}

TEST(HttpSession, FailsAtOnceWhenNothingListens) {
    int port = 0;
    {
        LoopbackHttpServer closed;
        port = closed.port();
    }
    Session session;
    EXPECT_EQ(httpErrorCodeOf([&] {
                  session.download({.url = "http://127.0.0.1:" + std::to_string(port) + "/a", .timeoutInterval = 30});
              }),
              URLError::cannotConnectToHost);
}

TEST(HttpSession, HttpsToAPlainServerFailsTheSecureConnection) {
    LoopbackHttpServer server;
    server.reply("/a", {.body = "plain"});
    Session session;
    const auto code = httpErrorCodeOf(
        [&] { session.download({.url = "https://127.0.0.1:" + std::to_string(server.port()) + "/a", .timeoutInterval = 10}); });
    EXPECT_EQ(code, URLError::secureConnectionFailed);
}

TEST(HttpSession, CancelEndsATransferMidBodyAndTheCompletionStillRuns) {
    LoopbackHttpServer server;
    server.reply("/partial", {.body = std::string(2048, 'p'), .partialBody = 100});
    Session session;
    WexTesting::Inbox<HttpSeen> inbox;
    auto task = session.downloadTask({.url = server.url("/partial"), .timeoutInterval = 30},
                                     [&](const DownloadOutcome& outcome) { inbox.push(httpSee(outcome)); });
    task->resume();
    ASSERT_EQ(server.waitForRequests(1).size(), 1u);
    task->cancel();
    const auto seen = inbox.waitFor(1);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].errorCode, URLError::cancelled);
    EXPECT_FALSE(seen[0].response);

    // Cancelled before it started: it never connects.
    auto early = session.downloadTask({.url = server.url("/partial")}, [&](const DownloadOutcome& outcome) { inbox.push(httpSee(outcome)); });
    early->cancel();
    early->resume();
    EXPECT_EQ(inbox.waitFor(2).at(1).errorCode, URLError::cancelled);
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST(HttpSession, StopTokenCancelsABlockingDownload) {
    LoopbackHttpServer server;
    server.reply("/held", {.hold = true});
    Session session;
    std::stop_source stop;
    std::thread stopper([&] {
        server.waitForRequests(1);
        stop.request_stop();
    });
    EXPECT_EQ(httpErrorCodeOf([&] { session.download({.url = server.url("/held"), .timeoutInterval = 30}, stop.get_token()); }),
              URLError::cancelled);
    stopper.join();
}

#pragma once

// An HTTP server on 127.0.0.1 for tests: each path answers as the test
// scripts it, and every request is recorded with its header fields.
//
//   WexTesting::LoopbackHttpServer server;
//   server.reply("/v3/Map.plist", {.status = 200, .headers = {{"ETag", "\"1\""}}, .body = bytes});
//   fetch(server.url("/v3/Map.plist"));
//   EXPECT_EQ(server.requests().at(0).header("If-None-Match"), std::nullopt);
//
// GET and POST are answered alike. A path without a script answers 404. A reply with `hold` set sends nothing
// until releaseHeldReplies() or the server's end; one with a `partialBody`
// sends that much of the body first and then holds; one with `trickle` sends
// its body a byte at a time, that long apart. Handlers run on the server's
// threads.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace WexTesting {

struct RecordedRequest {
    std::string method;
    std::string path;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body of a POST.
    std::string body{};
    // The request target as sent: the path with its query, still encoded.
    std::string target{};

    // The first field named `name`, ASCII case ignored.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers{};
    std::string body{};
    // Sent without a length, in chunks.
    bool chunked = false;
    // Holds the answer until released (nothing is sent).
    bool hold = false;
    // Sends this many bytes of the body (chunked), then holds until released.
    std::optional<std::size_t> partialBody{};
    // Sends the body (chunked) one byte per interval, for clients that must
    // give up on a server that is slow without ever being silent.
    std::optional<std::chrono::milliseconds> trickle{};
};

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpReply(const RecordedRequest&)>;

    // Listens on 127.0.0.1 at a free port; ready when constructed.
    LoopbackHttpServer();
    // Releases held replies and stops.
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const;
    // "http://127.0.0.1:<port>" followed by `path`.
    std::string url(std::string_view path) const;

    // Every request for `path` gets `reply`.
    void reply(const std::string& path, HttpReply reply);
    // Every request for `path` gets what `handler` answers.
    void handle(const std::string& path, Handler handler);

    std::vector<RecordedRequest> requests() const;
    // The requests once there are at least `count` (what there is after the bound).
    std::vector<RecordedRequest> waitForRequests(std::size_t count,
                                                 std::chrono::milliseconds bound = std::chrono::seconds(10)) const;
    void releaseHeldReplies();

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace WexTesting

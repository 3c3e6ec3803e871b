#include "testing/http/LoopbackHttpServer.hpp"

#include <httplib.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace WexTesting {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

} // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [fieldName, value] : headers) {
        if (sameName(fieldName, name)) return value;
    }
    return std::nullopt;
}

struct LoopbackHttpServer::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::map<std::string, Handler> handlers;
    std::vector<RecordedRequest> requests;
    std::uint64_t releaseGeneration = 0;
    bool stopping = false;

    // Blocks until the next release or the end; false at the end.
    bool waitForRelease() {
        std::unique_lock lock(mutex);
        const auto generation = releaseGeneration;
        changed.wait(lock, [&] { return stopping || releaseGeneration != generation; });
        return !stopping;
    }

    // Waits for the interval; false when the server ends first.
    bool pause(std::chrono::milliseconds interval) {
        std::unique_lock lock(mutex);
        return !changed.wait_for(lock, interval, [&] { return stopping; });
    }

    void serve(const httplib::Request& request, httplib::Response& response) {
        RecordedRequest recorded{request.method, request.path, {}, request.body, request.target};
        for (const auto& [name, value] : request.headers) {
            // httplib adds the peer's address among the fields.
            if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT") continue;
            recorded.headers.emplace_back(name, value);
        }
        Handler handler;
        {
            std::lock_guard lock(mutex);
            requests.push_back(recorded);
            if (const auto found = handlers.find(request.path); found != handlers.end()) handler = found->second;
        }
        changed.notify_all();
        const HttpReply reply = handler ? handler(recorded) : HttpReply{.status = 404, .body = "Not Found"};
        if (reply.hold && !waitForRelease()) {
            response.status = 503;
            return;
        }
        response.status = reply.status;
        for (const auto& [name, value] : reply.headers) response.set_header(name, value);
        if (reply.trickle) {
            response.set_chunked_content_provider(
                "application/octet-stream", [this, body = reply.body, interval = *reply.trickle](std::size_t offset, httplib::DataSink& sink) {
                    if (offset >= body.size()) {
                        sink.done();
                        return true;
                    }
                    if (offset > 0 && !pause(interval)) return false;
                    return sink.write(body.data() + offset, 1);
                });
        } else if (reply.partialBody) {
            const std::string body = reply.body;
            const std::size_t first = std::min(*reply.partialBody, body.size());
            response.set_chunked_content_provider(
                "application/octet-stream", [this, body, first](std::size_t offset, httplib::DataSink& sink) {
                    if (offset == 0) {
                        sink.write(body.data(), first);
                        return true;
                    }
                    if (!waitForRelease()) return false;
                    sink.write(body.data() + offset, body.size() - offset);
                    sink.done();
                    return true;
                });
        } else if (reply.chunked) {
            const std::string body = reply.body;
            response.set_chunked_content_provider("application/octet-stream",
                                                  [body](std::size_t offset, httplib::DataSink& sink) {
                                                      const std::size_t piece = std::min<std::size_t>(1024, body.size() - offset);
                                                      if (piece > 0) sink.write(body.data() + offset, piece);
                                                      if (offset + piece >= body.size()) sink.done();
                                                      return true;
                                                  });
        } else {
            response.set_content(reply.body, "application/octet-stream");
        }
    }
};

LoopbackHttpServer::LoopbackHttpServer() : state_(std::make_unique<State>()) {
    State& state = *state_;
    state.server.Get(".*", [&state](const httplib::Request& request, httplib::Response& response) {
        state.serve(request, response);
    });
    state.server.Post(".*", [&state](const httplib::Request& request, httplib::Response& response) {
        state.serve(request, response);
    });
    state.port = state.server.bind_to_any_port("127.0.0.1");
    if (state.port <= 0) throw std::runtime_error("LoopbackHttpServer: cannot bind 127.0.0.1");
    state.thread = std::thread([&state] { state.server.listen_after_bind(); });
    // stop() does nothing to a server that is not running yet, so the end
    // could not stop one that starts late: wait until it runs.
    for (int i = 0; i < 10000 && !state.server.is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!state.server.is_running()) throw std::runtime_error("LoopbackHttpServer: the server did not start");
}

LoopbackHttpServer::~LoopbackHttpServer() {
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
    }
    state_->changed.notify_all();
    state_->server.stop();
    if (state_->thread.joinable()) state_->thread.join();
}

int LoopbackHttpServer::port() const { return state_->port; }

std::string LoopbackHttpServer::url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

void LoopbackHttpServer::reply(const std::string& path, HttpReply reply) {
    handle(path, [reply = std::move(reply)](const RecordedRequest&) { return reply; });
}

void LoopbackHttpServer::handle(const std::string& path, Handler handler) {
    std::lock_guard lock(state_->mutex);
    state_->handlers[path] = std::move(handler);
}

std::vector<RecordedRequest> LoopbackHttpServer::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
}

std::vector<RecordedRequest> LoopbackHttpServer::waitForRequests(std::size_t count,
                                                                 std::chrono::milliseconds bound) const {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_for(lock, bound, [&] { return state_->requests.size() >= count; });
    return state_->requests;
}

void LoopbackHttpServer::releaseHeldReplies() {
    {
        std::lock_guard lock(state_->mutex);
        ++state_->releaseGeneration;
    }
    state_->changed.notify_all();
}

} // namespace WexTesting

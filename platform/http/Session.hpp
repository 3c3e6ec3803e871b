#pragma once

// Downloads over HTTP(S) into temporary files (or, for small answers, into
// memory), in place of the platform's URL sessions and download and data tasks.
//
// GUARANTEES
// - A task's completion runs exactly once, on the session's serial delegate
//   queue, whatever happens: with the response and the downloaded file (a
//   data task: the body), or with an error (a URLError for transport
//   failures). A response with any
//   status, 404 included, is a response, not an error; its body is the file.
// - The downloaded file exists while the completion runs and is removed when
//   it returns: a completion that wants it copies or moves it away.
// - cancel() ends a transfer promptly, also one not started yet; the
//   completion then runs with URLError::cancelled
//   (LodoFoundation::isCancellation recognises it).
// - Certificates and host names are always checked. Only https addresses
//   are requested, and http ones on this computer (isPermittedURL); each
//   redirect (at most 16) is checked the same way before it is followed.
// - A transfer that receives nothing for the request's timeoutInterval, that
//   runs past its deadline (the request's, else the session's
//   defaultDeadline), or that stays below the session's low-speed limit
//   fails with URLError::timedOut; a body larger than the session's
//   maximumBodySize fails with URLError::dataLengthExceedsMaximum.
// - A failed transfer leaves no file behind. Files of this user's transfers
//   that ended with their process (wexlo-download-*, not held by a live
//   transfer) are removed when the first session of a process starts.
// - Without a network a request fails at once; nothing waits for one.
//
//   platform::http::Session session({.additionalHeaders = {{"X-Version", "1.0"}}});
//   auto task = session.downloadTask({.url = "https://example.org/a.plist", .timeoutInterval = 10,
//                                     .deadline = platform::http::kSmallDocumentDeadline},
//       [](const DownloadOutcome& outcome) { if (outcome.location) use(*outcome.location); });
//   task->resume();

#include "platform/http/Request.hpp"
#include "platform/posix/FileDescriptor.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>

namespace platform::http {

struct SessionConfiguration {
    // Sent with every request; a request's own field of the same name wins.
    HeaderFields additionalHeaders{};
    // The largest body accepted, in bytes.
    std::uint64_t maximumBodySize = 256ull * 1024 * 1024;
    // Where downloads are written; the process's temporary folder when empty.
    std::filesystem::path temporaryDirectory{};
    // Transfers that run at once; later ones wait their turn.
    std::size_t maximumConcurrentTransfers = 4;
    // The deadline of a request that sets none, in seconds.
    double defaultDeadline = 5 * 60;
    // A transfer slower than lowSpeedLimit bytes a second for lowSpeedTime
    // seconds fails (a server trickling bytes to keep it open).
    long lowSpeedLimit = 1024;
    long lowSpeedTime = 30;
};

// A downloaded body in a temporary file that is removed with this object.
// `lock` (optional) is a descriptor of the file holding its lock (flock),
// which marks it live for other processes' sweeps; closed after the removal.
class DownloadedFile {
public:
    explicit DownloadedFile(std::filesystem::path path, platform::posix::FileDescriptor lock = {})
        : path_(std::move(path)), lock_(std::move(lock)) {}
    ~DownloadedFile();
    DownloadedFile(DownloadedFile&& other) noexcept
        : path_(std::exchange(other.path_, {})), lock_(std::move(other.lock_)) {}
    DownloadedFile& operator=(DownloadedFile&& other) noexcept;
    DownloadedFile(const DownloadedFile&) = delete;
    DownloadedFile& operator=(const DownloadedFile&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
    platform::posix::FileDescriptor lock_; // closed after the destructor removed the file
};

struct DownloadResult {
    Response response;
    DownloadedFile file;
};

// What a task's completion receives: a response and the file of its body,
// or an error (and then neither).
struct DownloadOutcome {
    std::optional<Response> response{};
    std::optional<std::filesystem::path> location{};
    std::exception_ptr error{};
};

// What a data task's completion receives: a response and its body in
// memory, or an error (and then neither).
struct DataOutcome {
    std::optional<Response> response{};
    std::string body{};
    std::exception_ptr error{};
};

class DownloadTask {
public:
    virtual ~DownloadTask() = default;
    // Starts the transfer; later calls do nothing.
    virtual void resume() = 0;
    // Ends the transfer (or keeps it from starting); the completion still
    // runs, with URLError::cancelled. Does nothing after the transfer ended.
    virtual void cancel() = 0;
    virtual const Request& request() const = 0;
};

class Session {
public:
    using Completion = std::function<void(const DownloadOutcome&)>;
    using DataCompletion = std::function<void(const DataOutcome&)>;

    explicit Session(SessionConfiguration configuration = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const SessionConfiguration& configuration() const;

    // A task that downloads `request` once resumed. The task and its
    // completion keep what they need of the session alive.
    std::shared_ptr<DownloadTask> downloadTask(Request request, Completion completion) const;

    // As downloadTask(), with the body kept in memory instead of a file:
    // for small answers (the session's maximumBodySize bounds it as well).
    std::shared_ptr<DownloadTask> dataTask(Request request, DataCompletion completion) const;

    // Downloads on the calling thread. Throws URLError (URLError::cancelled
    // once `stop` is requested).
    DownloadResult download(const Request& request, std::stop_token stop = {}) const;

    // Defined in Session.cpp; its tasks share it.
    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace platform::http

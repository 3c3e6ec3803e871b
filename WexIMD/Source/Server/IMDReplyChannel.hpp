#pragma once

// The single reply of a server process.
//
// GUARANTEE: at most one reply reaches the sink. The first writer claims the
// reply (an atomic mark, which a signal handler may take too) before it
// writes, so a time-out can never interleave with, or follow, the reply that
// the main thread writes. A second reply is dropped with a diagnostic.
//
//   auto replies = IMDReplyChannel::standardOutput();
//   replies->write(xml);                      // main thread
//   replies->writeAndTerminate(timeoutXml, 1); // time-out thread: no-op after a reply

#include <atomic>
#include <functional>
#include <memory>
#include <string_view>

namespace WexIMD {

class IMDReplyChannel {
public:
    // Writes all bytes and flushes them.
    using Sink = std::function<void(std::string_view)>;
    // Ends the process with a status; in-process tests record it instead.
    using Terminate = std::function<void(int status)>;

    IMDReplyChannel(Sink sink, Terminate terminate);

    // Standard output (written with write(2), nothing buffered) and _exit.
    static std::shared_ptr<IMDReplyChannel> standardOutput();

    // Writes text as the reply unless one was written; returns whether it did.
    [[nodiscard]] bool write(std::string_view text);

    // Writes text as the reply and calls terminate(status) while still holding
    // the lock, unless a reply was written already (then nothing happens).
    void writeAndTerminate(std::string_view text, int status);

    bool hasReplied() const;

    // Marks the reply as written; true when none was. Async-signal-safe: the
    // process's alarm time-out claims the reply this way, then writes it.
    bool claim() { return !replied_.exchange(true); }

private:
    static_assert(std::atomic<bool>::is_always_lock_free);

    Sink sink_;
    Terminate terminate_;
    std::atomic<bool> replied_{false};
};

} // namespace WexIMD

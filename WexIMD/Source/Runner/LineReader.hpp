#pragma once

// Delivers the lines read from a file descriptor, one call per line, in order.
//
// A reader thread waits for data, splits it at newline bytes (a carriage
// return before the newline stays in the line) and hands each line that
// decodes as UTF-8 to the callback; an undecodable line is dropped. At the end
// of the stream the remaining bytes form a last line. A line longer than the
// reader's limit is cut at the limit and delivered in pieces, so a writer that
// never sends a newline cannot make the buffer grow without bound.
//
//   LineReader reader;
//   reader.startReadingLines(fd, queue, [](const std::string& line, bool* stop) { ... });
//
// With a queue, callbacks run there in order of arrival (use a serial queue);
// without one, on the reader thread. Lines still queued when reading stops
// (stopReadingLines, or a callback that set stop) are dropped. The reader does not own the
// descriptor.

#include "platform/dispatch/DispatchQueue.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexIMD {

class LineReader {
public:
    using Callback = std::function<void(const std::string& line, bool* stop)>;
    // Called once when reading ended (end of stream, error, stop); on the
    // same queue as the lines.
    using Completion = std::function<void()>;

    static constexpr std::size_t kDefaultMaximumLineLength = 64 * 1024;

    LineReader() = default;
    // Stops reading and waits for the reader thread.
    ~LineReader();

    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;

    // Starts delivering lines; stops any reading already running first. A null
    // callback or a negative descriptor does nothing.
    void startReadingLines(int fd, std::optional<platform::dispatch::DispatchQueue> queue, Callback callback,
                           Completion completion = {},
                           std::size_t maximumLineLength = kDefaultMaximumLineLength);
    // The same without a queue.
    void startReadingLinesWithBlock(int fd, Callback callback) {
        startReadingLines(fd, std::nullopt, std::move(callback));
    }
    // Stops delivering lines and waits for the reader thread. Called from a
    // queued callback it is fine; without a queue, not from a callback.
    void stopReadingLines();

private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace WexIMD

#include "WexIMD/Source/Runner/LineReader.hpp"

#include "platform/posix/FileDescriptor.hpp"
#include "platform/posix/PosixError.hpp"
#include "platform/posix/WakeEvent.hpp"

#include <atomic>
#include <cerrno>
#include <optional>
#include <thread>
#include <utility>

namespace WexIMD {

namespace {

bool isValidUTF8(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        std::uint32_t minimum = 0;
        std::uint32_t value = 0;
        if (byte < 0x80) { ++i; continue; }
        if ((byte & 0xE0) == 0xC0) { length = 2; minimum = 0x80; value = byte & 0x1F; }
        else if ((byte & 0xF0) == 0xE0) { length = 3; minimum = 0x800; value = byte & 0x0F; }
        else if ((byte & 0xF8) == 0xF0) { length = 4; minimum = 0x10000; value = byte & 0x07; }
        else return false;
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            value = (value << 6) | (next & 0x3F);
        }
        if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        i += length;
    }
    return true;
}

} // namespace

struct LineReader::State {
    int fd = -1;
    // Signalled by stopReadingLines(), to wake the reading thread.
    std::optional<platform::posix::WakeEvent> wake;
    std::atomic<bool> stopped{false};
    std::thread thread;
};

LineReader::~LineReader() { stopReadingLines(); }

void LineReader::stopReadingLines() {
    auto state = std::move(state_);
    if (!state) return;
    state->stopped = true;
    state->wake->signal();
    if (state->thread.joinable()) state->thread.join();
}

void LineReader::startReadingLines(int fd, std::optional<platform::dispatch::DispatchQueue> queue, Callback callback,
                                   Completion completion, std::size_t maximumLineLength) {
    if (!callback) return;
    stopReadingLines();
    if (fd < 0) return;
    auto state = std::make_shared<State>();
    state->fd = fd;
    try {
        state->wake.emplace();
    } catch (const std::exception&) {
        return; // no wake event: no reading, as when the descriptor is invalid
    }
    if (maximumLineLength == 0) maximumLineLength = kDefaultMaximumLineLength;

    state->thread = std::thread([state = state.get(), self = state, queue = std::move(queue), callback = std::move(callback),
                                 completion = std::move(completion), maximumLineLength] {
        // Lines go to the queue in order (a serial queue keeps them so) or
        // are handled right here. A line queued before a stop is dropped.
        auto emit = [&](const std::string& line) {
            if (!isValidUTF8(line)) return;
            auto run = [state = self, callback, line] {
                if (state->stopped) return;
                bool stop = false;
                callback(line, &stop);
                if (stop) state->stopped = true;
            };
            if (queue) queue->async(std::move(run));
            else run();
        };
        std::string buffer;
        char chunk[4096];
        while (!state->stopped) {
            platform::posix::DescriptorWait seen;
            try {
                seen = platform::posix::waitForDescriptor(state->fd, POLLIN, *state->wake);
            } catch (const platform::posix::PosixError&) {
                break;
            }
            if (state->stopped || seen.woken) break;
            std::size_t count = 0;
            try {
                count = platform::posix::readSomeFrom(state->fd, chunk);
            } catch (const platform::posix::PosixError& failure) {
                if (failure.code() == EAGAIN) continue;
                break;
            }
            if (count == 0) {
                if (!buffer.empty()) emit(std::exchange(buffer, {}));
                break;
            }
            buffer.append(chunk, count);
            std::size_t start = 0;
            while (!state->stopped) {
                const auto newline = buffer.find('\n', start);
                const std::size_t length = (newline == std::string::npos ? buffer.size() : newline) - start;
                if (length > maximumLineLength || (newline == std::string::npos && length == maximumLineLength)) {
                    emit(buffer.substr(start, maximumLineLength));
                    start += maximumLineLength;
                    continue;
                }
                if (newline == std::string::npos) break;
                emit(buffer.substr(start, newline - start));
                start = newline + 1;
            }
            buffer.erase(0, start);
        }
        if (completion) {
            if (queue) queue->async(completion);
            else completion();
        }
    });
    state_ = std::move(state);
}

} // namespace WexIMD

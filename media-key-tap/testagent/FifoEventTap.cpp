/*
 * Turns text lines from a FIFO into media-key events and hands them to a callback on the thread
 * that calls run. The factory opens the FIFO and an eventfd and gives both to the tap, whose loop
 * waits on the two together, so a stop from another thread can end the wait. Invalidation stops
 * the loop the same way and reports once. The flags are atomic and a lock guards the invalidation
 * state, as these calls can come from outside the loop's thread.
 */
#include "media-key-tap/testagent/FifoEventTap.hpp"

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace KeyInterceptor {

using platform::inputtap::TapEvent;

namespace {

// The next space-separated field of line, moved past.
std::string_view nextField(std::string_view& line) {
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const auto end = line.find(' ');
    // With no space left, end is npos and substr takes the rest; at the end of the line the field
    // is empty, which callers read as absent.
    const auto field = line.substr(0, end);
    line.remove_prefix(end == std::string_view::npos ? line.size() : end);
    return field;
}

template <class T>
bool parseNumber(std::string_view text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "12x" fails, as does an empty field.
    return error == std::errc{} && end == text.data() + text.size();
}

} // namespace

std::optional<TapEvent> fifoLineEvent(std::string_view line) {
    std::uint32_t key = 0;
    // 70000 fits the 32-bit variable but is refused here, before auxControlData packs the key
    // type.
    if (!parseNumber(nextField(line), key) || key > 0xffff) return std::nullopt;
    const auto state = nextField(line);
    std::uint32_t keyState = 0;
    if (state == "down") keyState = platform::inputtap::kAuxKeyDown;
    else if (state == "up") keyState = platform::inputtap::kAuxKeyUp;
    else return std::nullopt;
    TapEvent event{.type = platform::inputtap::TapEventType::systemDefined,
                   .subtype = platform::inputtap::kAuxControlButtonsSubtype,
                   .data1 = platform::inputtap::auxControlData(key, keyState, false)};
    // An absent flags or sender field keeps the event's default; one that is present but not a
    // number refuses the whole line.
    if (const auto flags = nextField(line); !flags.empty() && !parseNumber(flags, event.flags)) return std::nullopt;
    if (const auto sender = nextField(line); !sender.empty() && !parseNumber(sender, event.senderID)) return std::nullopt;
    if (!nextField(line).empty()) return std::nullopt;
    return event;
}

FifoEventTap::FifoEventTap(platform::posix::FileDescriptor fifo, platform::posix::FileDescriptor wake,
                           Callback callback)
    : fifo_(std::move(fifo)), wake_(std::move(wake)), callback_(std::move(callback)) {}

void FifoEventTap::run() {
    std::string pending;
    while (!stopped_) {
        pollfd fds[] = {{wake_.get(), POLLIN, 0}, {fifo_.get(), POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return invalidate();
        }
        // The wake descriptor is looked at first, so a stop wins over lines still waiting in the
        // FIFO.
        if (fds[0].revents != 0) break;
        char buffer[256];
        const auto count = ::read(fifo_.get(), buffer, sizeof buffer);
        if (count <= 0) {
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            return invalidate();
        }
        pending.append(buffer, static_cast<std::size_t>(count));
        // One read can hold several lines or part of one: "0 down\n0 u" gives one event and keeps
        // "0 u" for the next read.
        for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
            const auto event = fifoLineEvent(std::string_view(pending).substr(0, end));
            // Lines that arrive while the tap is disabled are used up and dropped, not kept for
            // later.
            if (event && enabled_) callback_(*event);
            pending.erase(0, end + 1);
        }
        // A line longer than any event is noise.
        if (pending.size() > 1024) pending.clear();
    }
}

void FifoEventTap::stop() {
    // Set before the write, so the loop ends whether it is waiting in poll or busy with a line.
    stopped_ = true;
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wake_.get(), &one, sizeof one);
}

void FifoEventTap::setEnabled(bool enabled) { enabled_ = enabled; }

void FifoEventTap::invalidate() {
    InvalidationCallback callback;
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (invalidated_) return;
        invalidated_ = true;
        // Copied under the lock but called after it is released, so the callback may call back
        // into this tap without deadlock. A callback set after invalidation is not called.
        callback = onInvalidated_;
    }
    stop();
    if (callback) callback(*this);
}

void FifoEventTap::setInvalidationCallback(InvalidationCallback callback) {
    WexBase::UnfairLockGuard guard(lock_);
    onInvalidated_ = std::move(callback);
}

std::shared_ptr<platform::inputtap::EventTap> FifoTapFactory::create(platform::inputtap::TapPlacement placement,
                                                                     platform::inputtap::EventTap::Callback callback) {
    if (placement != platform::inputtap::TapPlacement::hid) return nullptr;
    // Read and write: no end of file when a writer closes.
    platform::posix::FileDescriptor fifo(::open(fifo_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
    // Non-blocking, so the write in stop cannot hang its caller.
    platform::posix::FileDescriptor wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!fifo || !wake) return nullptr;
    return std::make_shared<FifoEventTap>(std::move(fifo), std::move(wake), std::move(callback));
}

} // namespace KeyInterceptor

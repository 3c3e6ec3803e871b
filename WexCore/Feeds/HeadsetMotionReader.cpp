/*
 * Polls a pose source from a chain of one-shot clock timers and passes the parsed numbers on.
 * activate() sets up a queue, a Timer and the source; each fire queues _update() on that queue,
 * which reads a pose, parses its text and posts the sample to the caller's queue_. lock_ guards
 * the fields these threads share and is released before the source is polled or the callback runs.
 * Queued work holds the reader weakly, so it does not prolong its life while waiting.
 */
#include "WexCore/Feeds/HeadsetMotionReader.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace WexCore {

using platform::dispatch::Clock;

// The polling timer: each fire queues a poll and arms the next fire, so the
// clock holds one pending timer per running reader.
struct HeadsetMotionReader::Timer {
    Timer(Clock clock, platform::dispatch::DispatchQueue queue, std::function<void()> tick)
        : clock(std::move(clock)), queue(std::move(queue)), tick(std::move(tick)) {}

    const Clock clock;
    const platform::dispatch::DispatchQueue queue;
    const std::function<void()> tick;
    WexBase::UnfairLock lock;
    bool cancelled WEX_GUARDED_BY(lock) = false;
    // 0 stands for no timer to cancel.
    Clock::TimerId pending WEX_GUARDED_BY(lock) = 0;

    bool isCancelled() {
        WexBase::UnfairLockGuard guard(lock);
        return cancelled;
    }
    // The flag and the clock's cancel work together: the flag stops a fire that is already under
    // way or whose id is not stored yet.
    void cancel() {
        WexBase::UnfairLockGuard guard(lock);
        cancelled = true;
        if (pending != 0) clock.cancel(pending);
        pending = 0;
    }
};

std::shared_ptr<HeadsetMotionReader> HeadsetMotionReader::make(platform::dispatch::DispatchQueue queue) {
    return make(std::move(queue), Options{});
}

std::shared_ptr<HeadsetMotionReader> HeadsetMotionReader::make(platform::dispatch::DispatchQueue queue, Options options) {
    // The constructor is private, out of reach of std::make_shared. The reader must be owned by a
    // shared_ptr, because activate() and _update() use weak_from_this().
    return std::shared_ptr<HeadsetMotionReader>(new HeadsetMotionReader(std::move(queue), std::move(options)));
}

HeadsetMotionReader::HeadsetMotionReader(platform::dispatch::DispatchQueue queue, Options options)
    : queue_(std::move(queue)),
      options_(std::move(options)),
      log_(WexBase::BuildIdentity::identifier("WexCore"), "HeadsetMotionReader") {}

HeadsetMotionReader::~HeadsetMotionReader() { invalidate(); }

void HeadsetMotionReader::setMotionCallback(MotionCallback callback) {
    WexBase::UnfairLockGuard guard(lock_);
    motionCallback_ = std::move(callback);
}

void HeadsetMotionReader::activate() {
    log_.debug("activate");
    platform::dispatch::DispatchQueue motionQueue(
        "HeadsetMotion", {.qualityOfService = platform::dispatch::QualityOfService::userInteractive});
    auto manager = options_.poseSource ? options_.poseSource(motionQueue) : nullptr;
    // Without a source nothing is replaced: a reader that is already polling keeps its earlier
    // timer and source.
    if (!manager) return;

    const std::weak_ptr<HeadsetMotionReader> weak = weak_from_this();
    // The reader owns the timer and the timer owns this closure, so a strong pointer here would
    // form a cycle and the destructor would never run.
    auto timer = std::make_shared<Timer>(options_.clock, motionQueue, [weak] {
        if (const auto self = weak.lock()) self->_update();
    });
    std::shared_ptr<Timer> earlier;
    {
        WexBase::UnfairLockGuard guard(lock_);
        earlier = std::exchange(timer_, timer);
        motionQueue_ = motionQueue;
        manager_ = manager;
    }
    // Each activation makes its own queue, timer and source; the earlier
    // timer must not keep polling.
    if (earlier) earlier->cancel();
    // The first poll at once, then one every interval from now.
    motionQueue.async(timer->tick);
    scheduleTick(timer, options_.clock.now() + pollInterval);

    // Queued behind the first tick, so on this serial queue that poll comes before
    // startReceiving(). The source is read again here, so an invalidate() in between means nothing
    // is started. A failed start is only logged; the timer goes on.
    motionQueue.async([weak] {
        const auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<platform::motion::PoseSource> current;
        {
            WexBase::UnfairLockGuard guard(self->lock_);
            current = self->manager_;
        }
        if (current && !current->startReceiving()) {
            self->log_.error("RMRelativeMotionManager method not available, will not activate.");
        }
    });
}

void HeadsetMotionReader::scheduleTick(const std::shared_ptr<Timer>& timer, Clock::TimePoint deadline) {
    // Deadlines follow from the first, so polls do not drift with delays.
    const std::weak_ptr<Timer> weakTimer = timer;
    // The closure holds the timer weakly, so the chain of fires ends once the timer is released.
    const auto id = timer->clock.schedule(deadline, [weakTimer, deadline] {
        const auto fired = weakTimer.lock();
        if (!fired || fired->isCancelled()) return;
        fired->queue.async(fired->tick);
        // Counts from the planned time: a fire due at 100 ms that runs at 130 ms still arms the
        // next for 200 ms.
        scheduleTick(fired, deadline + pollInterval);
    });
    WexBase::UnfairLockGuard guard(timer->lock);
    // cancel() may have run after schedule() returned but before the id was stored. It could not
    // know this id, so the new timer is cancelled here.
    if (timer->cancelled) {
        timer->clock.cancel(id);
    } else {
        timer->pending = id;
    }
}

void HeadsetMotionReader::invalidate() {
    log_.debug("invalidate");
    std::shared_ptr<Timer> timer;
    {
        WexBase::UnfairLockGuard guard(lock_);
        manager_.reset();
        // Leaves timer_ null, so a repeated call, such as the destructor's, has nothing to cancel.
        timer = std::move(timer_);
    }
    if (timer) timer->cancel();
}

void HeadsetMotionReader::_update() {
    std::shared_ptr<platform::motion::PoseSource> manager;
    {
        WexBase::UnfairLockGuard guard(lock_);
        // The local copy keeps the source alive through currentPose() even if invalidate() resets
        // the member meanwhile.
        manager = manager_;
    }
    // A tick queued before invalidate() can still run; it ends here.
    if (!manager) return;
    const auto reading = manager->currentPose();
    if (!reading.pose) {
        log_.notice(reading.error ? "Error: " + *reading.error : std::string("No pose"));
        return;
    }
    const auto sample = parseAttitude(reading.pose->attitudeDescription);
    if (!sample) return;
    const std::weak_ptr<HeadsetMotionReader> weak = weak_from_this();
    queue_.async([weak, sample = *sample] {
        const auto self = weak.lock();
        if (!self) return;
        MotionCallback callback;
        {
            WexBase::UnfairLockGuard guard(self->lock_);
            // Read at delivery, so a callback set after the poll gets this sample. It runs outside
            // lock_ and may itself call setMotionCallback() or invalidate().
            callback = self->motionCallback_;
        }
        if (callback) callback(sample);
    });
}

namespace {

// Keeps empty parts and returns at least one: "a,,b" gives "a", "" and "b". The parts are views
// into the caller's text.
std::vector<std::string_view> splitAttitude(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

std::optional<float> attitudeComponent(std::string_view text) {
    const auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\n'; };
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so the end is compared too: "1.5x" is
    // refused, as is empty text.
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    const auto component = static_cast<float>(value);
    // from_chars also accepts "inf" and "nan"; they are refused here.
    if (!std::isfinite(component)) return std::nullopt;
    return component;
}

} // namespace

// For "q <0.1, 0.2, 0.3, 0.9>" the text after "<" splits into four parts, the last being " 0.9>",
// which is cut to " 0.9" and then trimmed. Parts after the fourth are ignored.
std::optional<HeadsetMotionReader::Sample> HeadsetMotionReader::parseAttitude(std::string_view description) {
    const auto halves = splitAttitude(description, '<');
    if (halves.size() < 2) return std::nullopt;
    const auto parts = splitAttitude(halves[1], ',');
    if (parts.size() < 4) return std::nullopt;
    Sample sample{};
    for (std::size_t index = 0; index < 4; ++index) {
        auto text = parts[index];
        // Without a ">" the find gives npos and the whole part is kept, so the closing bracket is
        // optional.
        if (index == 3) text = text.substr(0, text.find('>'));
        const auto component = attitudeComponent(text);
        if (!component) return std::nullopt;
        sample[index] = *component;
    }
    return sample;
}

} // namespace WexCore

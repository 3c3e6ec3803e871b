#pragma once

// Delivers the headset wearer's head orientation to one callback, ten
// samples a second: it polls the pose source on its own serial queue
// ("HeadsetMotion") and hands each pose's four attitude components, as
// floats, to the caller's queue. No smoothing, no interpretation.
//
// GUARANTEES
// - activate() without a pose source (every Linux machine today) does
//   nothing after its log line. With one, a timer on the clock polls at once
//   and then every 100 ms; a second activate() cancels the first timer.
// - invalidate() drops the source and cancels the timer: no poll after it;
//   only samples already handed to the caller's queue can still arrive.
//   Releasing the reader invalidates it.
// - motionCallback runs on the caller's queue; a sample for a reader that is
//   gone, or has no callback by then, is dropped. Unparseable attitudes are
//   skipped without a log line.
//
//   auto reader = HeadsetMotionReader::make(queue);
//   reader->setMotionCallback([](HeadsetMotionReader::Sample s) { draw(s); });
//   reader->activate();

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"
#include "platform/motion/PoseSource.hpp"

#include "WexBase/UnfairLock.hpp"

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace WexCore {

class HeadsetMotionReader : public std::enable_shared_from_this<HeadsetMotionReader> {
public:
    using Sample = std::array<float, 4>;
    using MotionCallback = std::function<void(const Sample&)>;

    struct Options {
        platform::motion::PoseSourceProvider poseSource = platform::motion::systemPoseSource;
        // The polling timer's clock.
        platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
    };

    static constexpr std::chrono::milliseconds pollInterval{100};

    static std::shared_ptr<HeadsetMotionReader> make(platform::dispatch::DispatchQueue queue, Options options);
    static std::shared_ptr<HeadsetMotionReader> make(platform::dispatch::DispatchQueue queue);
    ~HeadsetMotionReader();
    HeadsetMotionReader(const HeadsetMotionReader&) = delete;
    HeadsetMotionReader& operator=(const HeadsetMotionReader&) = delete;

    void setMotionCallback(MotionCallback callback);
    void activate();
    void invalidate();

    // The four numbers between "<" and ">" of an attitude text, separated by
    // ","; none when there are fewer, or one is no finite number.
    static std::optional<Sample> parseAttitude(std::string_view description);

private:
    struct Timer;

    HeadsetMotionReader(platform::dispatch::DispatchQueue queue, Options options);
    // One poll, on the motion queue.
    void _update();
    static void scheduleTick(const std::shared_ptr<Timer>& timer, platform::dispatch::Clock::TimePoint deadline);

    const platform::dispatch::DispatchQueue queue_;
    const Options options_;
    const platform::log::Logger log_;

    mutable WexBase::UnfairLock lock_;
    MotionCallback motionCallback_ WEX_GUARDED_BY(lock_);
    std::shared_ptr<platform::motion::PoseSource> manager_ WEX_GUARDED_BY(lock_);
    std::optional<platform::dispatch::DispatchQueue> motionQueue_ WEX_GUARDED_BY(lock_);
    std::shared_ptr<Timer> timer_ WEX_GUARDED_BY(lock_);
};

} // namespace WexCore

#pragma once

// Enters the system's audio routing arbitration for playback before a
// headset is taken over; with the app-group switch
// "EnableZorPodsArbitrationWaitAndLeave" on, waits arbitrationDuration and
// leaves it again. Single use: a second call fails with
// "Attempting to reuse existing ZorPodsArbitration" and does nothing.
//
//   ZorPodsArbitration({.arbiter = arbiter}).enterArbitrationIfNeeded(stop);

#include "platform/audio/RoutingArbiter.hpp"
#include "platform/defaults/Defaults.hpp"
#include "platform/dispatch/Clock.hpp"

#include "WexFoundation/Host/SingleUseObject.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <stop_token>

namespace WexAudio {

class ZorPodsArbitration : public WexFoundation::SingleUseObject {
public:
    struct Options {
        std::shared_ptr<platform::audio::RoutingArbiter> arbiter;  // required
        std::shared_ptr<platform::defaults::Defaults> defaults;    // null: the app-group defaults
        std::optional<platform::dispatch::Clock> clock{};          // default: the steady clock
    };

    static constexpr std::chrono::duration<double> arbitrationDuration{1.0};

    // Throws std::invalid_argument without the arbiter.
    explicit ZorPodsArbitration(Options options);

    // Throws LodoFoundation::TextError "Arbitration failed: <error>" when the
    // arbiter fails or `stop` ends the wait; a stop at any other point returns quietly.
    void enterArbitrationIfNeeded(std::stop_token stop = {});

private:
    const WexFoundation::DiskLog logger_;
    const std::shared_ptr<platform::audio::RoutingArbiter> arbiter_;
    const std::shared_ptr<platform::defaults::Defaults> defaults_;
    const platform::dispatch::Clock clock_;
};

} // namespace WexAudio

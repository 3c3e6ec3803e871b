#pragma once

// The state and task behind the pairing view: when it appears, a new run of
// the step's session starts and each event becomes the view's state; when
// the stream ends with the device paired the step is finished. When the view
// goes, the stream is dropped, which cancels the run, so no further request
// reaches the service.
//
// GUARANTEES
// - Main queue (the flow's): state, changes() and the step's `finished`.
// - `finished` is set only when the stream ended by itself after `paired`;
//   a failure, a cancelled run or no event at all leave it as it is.
// - disappear() (and destruction) waits for the worker that reads the
//   stream; it never waits on the main queue.
//
//   auto view = DeviceEnrollmentPairMobileDevicePairingView::make(step, mainQueue);
//   view->appear();

#include "Wexlo/DeviceEnrollment/MobileDevicePairingStep.hpp"

#include "WexFoundation/Concurrency/Subject.hpp"

#include "platform/dispatch/DispatchQueue.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace Wexlo {

class DeviceEnrollmentPairMobileDevicePairingView
    : public std::enable_shared_from_this<DeviceEnrollmentPairMobileDevicePairingView> {
public:
    using Event = WexIMDClient::MobileDevicePairingSessionEvent;

    static std::shared_ptr<DeviceEnrollmentPairMobileDevicePairingView> make(std::shared_ptr<MobileDevicePairingStep> step,
                                                                            platform::dispatch::DispatchQueue mainQueue);
    ~DeviceEnrollmentPairMobileDevicePairingView();

    void appear();
    void disappear();

    const std::shared_ptr<MobileDevicePairingStep>& step() const { return step_; }
    // The latest event; none before the first.
    const std::optional<Event>& state() const { return state_; }
    // From appear() until the stream ended or the view went.
    bool isRunning() const { return isRunning_; }
    // Sent after each change of state and when the stream has ended.
    WexFoundation::Publisher<int> changes() const { return changes_.publisher(); }

private:
    DeviceEnrollmentPairMobileDevicePairingView(std::shared_ptr<MobileDevicePairingStep> step,
                                               platform::dispatch::DispatchQueue mainQueue);
    void receive(std::uint64_t run, Event event);
    void streamEnded(std::uint64_t run);

    const std::shared_ptr<MobileDevicePairingStep> step_;
    const platform::dispatch::DispatchQueue mainQueue_;
    std::optional<Event> state_;
    bool isRunning_ = false;
    // Counts runs: what a finished run posts late is ignored.
    std::uint64_t run_ = 0;
    std::jthread reader_;
    WexFoundation::Subject<int> changes_;
};

} // namespace Wexlo

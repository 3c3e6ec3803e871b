#pragma once

// One connect or disconnect command for one classic address, with a
// time-out. The server keeps at most one per address and finishes it when the
// device reaches the requested state.
//
// GUARANTEES
// - Every member runs on the main queue; the time-out is armed on the main
//   queue's clock before the command is sent.
// - Exactly one of: the success callback (done()), the time-out handler
//   (timeoutFired()), or neither (cancel()). A time-out that fires after
//   done() or cancel(), or after the request is gone, does nothing.
// - The time-out is clamped to [0, 600] s; NaN counts as 0.
// - A time-out does not withdraw the command: a late connection is still
//   reported by the device events.
//
//   auto request = BTClassicConnectionRequest::make(BTClassicConnectionRequest::Operation::connect,
//                                                    address, 10, integration, [] { answer(false); });
//   if (!request->start([] { answer(true); })) answer(false);

#include "classic-service/Integration/BTClassicIntegration.hpp"

#include "WexFoundation/Bluetooth/WCBluetoothAddress.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ClassicPeerAgent {

class BTClassicConnectionRequest : public std::enable_shared_from_this<BTClassicConnectionRequest> {
public:
    enum class Operation { connect, disconnect };
    // "Connect" / "Disconnect".
    static std::string_view rawValue(Operation operation);
    static std::optional<Operation> operationFromRawValue(std::string_view raw);

    static constexpr double maximumTimeout = 600;
    // Clamped to [0, maximumTimeout]; NaN gives 0.
    static double clampedTimeout(double seconds);

    static std::shared_ptr<BTClassicConnectionRequest> make(Operation operation,
                                                            WexFoundation::WCBluetoothAddress address,
                                                            double timeout,
                                                            std::shared_ptr<BTClassicIntegration> integration,
                                                            std::function<void()> timeoutHandler);

    Operation operation() const { return operation_; }
    const WexFoundation::WCBluetoothAddress& address() const { return address_; }
    double timeout() const { return timeout_; }

    // Arms the time-out, then sends the command; true when the wrapper took it.
    bool start(std::function<void()> whenDone);
    // The device reached the requested state.
    void done();
    // Abandoned: a connect is also told to close; no callback runs.
    void cancel();

private:
    BTClassicConnectionRequest(Operation operation, WexFoundation::WCBluetoothAddress address, double timeout,
                               std::shared_ptr<BTClassicIntegration> integration,
                               std::function<void()> timeoutHandler);
    void timeoutFired();
    void disarm();

    const platform::log::Logger logger_;
    const Operation operation_;
    const WexFoundation::WCBluetoothAddress address_;
    const double timeout_;
    const std::shared_ptr<BTClassicIntegration> integration_;
    const std::function<void()> timeoutHandler_;
    std::optional<platform::dispatch::WorkItem> timeoutWorkItem_;
    std::function<void()> successCompletionHandler_ = [] {};
};

} // namespace ClassicPeerAgent

#pragma once

// A thread of ours that runs one bus connection's event loop, in place of
// sdbus-c++'s own loop thread (enterEventLoopAsync), whose error when the bus
// goes away leaves the thread uncaught and ends the process.
//
// GUARANTEES
// - The connection's handlers (signals, replies to asynchronous calls) run on
//   the loop's thread, one at a time.
// - When the bus goes away, or a handler throws, the loop logs one error line
//   ("<lostMessage>: <why>"), then runs `lost` once on its thread, and ends.
//   The process stays; the connection is of no more use.
// - stop() ends the loop and waits for it, so that no handler and no `lost`
//   runs after it returns; called on the loop's thread (a handler that drops
//   the last reference to its owner), it lets the loop end on its own.
// - stop(afterwards) runs `afterwards` once the loop's thread has left the
//   loop: at once after the wait, or, called on the loop's thread, on a
//   thread of its own. That is where an owner stopped from its own handler
//   lets go of the connection and of what the handler under way still uses.
//
//   connection->addMatch(rule, handler) ...               // before the loop starts
//   BusLoop loop(*connection, logger, "Lost the session bus", [this] { markUnavailable(); });
//   ...
//   loop.stop();                                           // before the connection goes

#include "platform/log/Logger.hpp"

#include <functional>
#include <string>
#include <thread>

namespace sdbus {
class IConnection;
}

namespace platform::dbus {

class BusLoop {
public:
    // Starts the loop at once. The connection must outlive the loop.
    BusLoop(sdbus::IConnection& connection, platform::log::Logger logger, std::string lostMessage,
            std::function<void()> lost = nullptr);
    // stop().
    ~BusLoop();

    BusLoop(const BusLoop&) = delete;
    BusLoop& operator=(const BusLoop&) = delete;

    // Ends the loop; idempotent.
    void stop();
    // Ends the loop, then runs afterwards (see above); a loop already
    // stopped runs it at once.
    void stop(std::function<void()> afterwards);
    bool isLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

private:
    sdbus::IConnection& connection_;
    std::thread thread_;
};

} // namespace platform::dbus

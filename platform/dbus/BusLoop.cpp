#include "platform/dbus/BusLoop.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <exception>

namespace platform::dbus {

BusLoop::BusLoop(sdbus::IConnection& connection, platform::log::Logger logger, std::string lostMessage,
                 std::function<void()> lost)
    : connection_(connection) {
    // The thread holds copies of all it uses: a loop left to end on its own
    // (stop() on its thread) may outlive this object.
    thread_ = std::thread([&connection, logger = std::move(logger), lostMessage = std::move(lostMessage),
                           lost = std::move(lost)] {
        try {
            connection.enterEventLoop();
            return;
        } catch (const std::exception& failure) {
            logger.error(lostMessage + ": " + failure.what());
        }
        if (lost) lost();
    });
}

BusLoop::~BusLoop() { stop(); }

void BusLoop::stop() {
    if (!thread_.joinable()) return;
    try {
        connection_.leaveEventLoop();
    } catch (const sdbus::Error&) {
        // Only a write to the loop's event descriptor can fail here, which
        // an event counter does not; this runs in destructors, so it never throws.
    }
    if (isLoopThread()) thread_.detach();
    else thread_.join();
}

} // namespace platform::dbus

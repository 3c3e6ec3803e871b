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

void BusLoop::stop() { stop(nullptr); }

void BusLoop::stop(std::function<void()> afterwards) {
    if (!thread_.joinable()) {
        if (afterwards) afterwards();
        return;
    }
    try {
        connection_.leaveEventLoop();
    } catch (const sdbus::Error&) {
        // Thrown only when the write to the loop's event counter fails, which
        // it does not in practice; stop() runs in destructors and must not throw.
    }
    if (!isLoopThread()) {
        thread_.join();
        if (afterwards) afterwards();
    } else if (afterwards) {
        // The handler under way returns into the loop first: afterwards waits for that.
        std::thread([loop = std::move(thread_), afterwards = std::move(afterwards)]() mutable {
            loop.join();
            afterwards();
        }).detach();
    } else {
        thread_.detach();
    }
}

} // namespace platform::dbus

#include "platform/dbus/BusLoop.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>

namespace {

using namespace std::chrono_literals;

// A connection, its loop and one signal handler, owned together: what a bus
// client of ours holds.
struct Owner {
    std::unique_ptr<sdbus::IConnection> connection = sdbus::createSessionBusConnection();
    sdbus::Slot match;
    std::optional<platform::dbus::BusLoop> loop;
};

void emitSignal() {
    auto sender = sdbus::createSessionBusConnection();
    auto object = sdbus::createObject(*sender, "/org/wexlo/Test");
    object->registerSignal("org.wexlo.Test", "Ping", "");
    object->finishRegistration();
    object->emitSignal("Ping").onInterface("org.wexlo.Test");
}

// A handler that drops its owner's last reference stops the loop on the
// loop's own thread: what the loop and the handler under way use may go
// only once the handler has returned into the loop, so `afterwards` runs
// after that, on a thread of its own, and the stop itself does not wait.
TEST(BusLoop, StoppedFromItsOwnHandlerItLetsGoOnlyAfterTheHandlerReturned) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    auto owner = std::make_unique<Owner>();
    std::atomic<bool> handlerReturned = false;
    std::promise<bool> released;
    Owner* held = owner.get();
    owner->match = owner->connection->addMatch(
        "type='signal',interface='org.wexlo.Test',member='Ping'", [&, held](sdbus::Message&) {
            EXPECT_TRUE(held->loop->isLoopThread());
            held->loop->stop([&, held] {
                // The loop's thread has left the loop: the connection may go.
                released.set_value(handlerReturned.load());
                delete held;
            });
            handlerReturned = true;
        });
    owner->loop.emplace(*owner->connection, platform::log::Logger("org.wexlo.Test", "BusLoop"), "lost");
    owner.release(); // the handler ends it
    emitSignal();
    auto result = released.get_future();
    ASSERT_EQ(result.wait_for(10s), std::future_status::ready) << "afterwards never ran";
    EXPECT_TRUE(result.get()) << "afterwards ran before the handler had returned";
}

// Elsewhere stop(afterwards) waits for the loop, then runs afterwards at once;
// a stopped loop runs it at once too.
TEST(BusLoop, StoppedElsewhereItRunsAfterwardsOnceTheLoopEnded) {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus(folder.path(), "");
    Owner owner;
    owner.loop.emplace(*owner.connection, platform::log::Logger("org.wexlo.Test", "BusLoop"), "lost");
    int runs = 0;
    owner.loop->stop([&] { ++runs; });
    EXPECT_EQ(runs, 1);
    owner.loop->stop([&] { ++runs; });
    EXPECT_EQ(runs, 2);
}

} // namespace

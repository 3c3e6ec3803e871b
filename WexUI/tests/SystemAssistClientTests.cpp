/*
 * Checks both sides of the stand-down message on a private bus: first with a service that could be
 * started but does not run, then with a running server under the same name.
 */
#include "WexUI/Clients/SystemAssistClient.hpp"

#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/xpc/XPCServer.hpp"
#include "testing/Inbox.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace WexUI {
namespace {

// The helper's stand-down reaches a running HUD suppression service as its
// one-way "willTerminate"; a service that does not run is not started by it.
TEST(SystemAssistClient, TellsTheRunningServiceAndStartsNoneThatDoesNotRun) {
    WexTesting::TemporaryFolder folder;
    const auto services = folder.path() / "services";
    const auto started = folder.path() / "started";
    std::filesystem::create_directories(services);
    const auto& name = WexFoundation::XPCServiceID::systemAssist().name();
    // Makes the name startable by the bus. Its command creates the `started` file, so a start
    // would leave a trace on disk. The entry is written before the bus is launched with this
    // folder.
    std::ofstream(services / (name + ".service"))
        << "[D-BUS Service]\nName=" << name << "\nExec=/bin/sh -c 'touch " << started.string() << "'\n";
    WexTesting::PrivateSessionBus bus(folder.path(), services.string());

    SystemAssistClient client({.timeout = std::chrono::seconds(2)});
    client.willTerminate();
    EXPECT_FALSE(std::filesystem::exists(started)) << "the stand-down started the service";

    WexTesting::Inbox<std::string> calls;
    const auto object = std::make_shared<platform::xpc::XPCExportedObject>();
    // Registered as one-way to match the client's message, which expects no reply.
    object->handleOneWay("willTerminate", [&](platform::xpc::XPCMessage&) { calls.push("willTerminate"); });
    platform::xpc::XPCServer server(WexFoundation::XPCServiceID::systemAssist(), object, nullptr, {});
    server.resume();
    client.willTerminate();
    // The inbox is waited on because the message is delivered in the background after
    // willTerminate() returns.
    EXPECT_EQ(calls.waitFor(1), std::vector<std::string>{"willTerminate"});
    server.invalidate();
}

} // namespace
} // namespace WexUI

/*
 * Puts the manager together with the real relay client, to check the request that is posted and
 * the relay addresses that are refused. The manager filters the signal and adds the process name;
 * the client decides whether the address is acceptable and does the posting.
 */
#include "TelemetryManagerFixture.hpp"

#include "platform/analytics/RelayClient.hpp"
#include "testing/http/LoopbackHttpServer.hpp"

#include <nlohmann/json.hpp>

#include <errno.h>

using namespace WexFoundation;
using namespace WexFoundation::TelemetryTesting;

using TelemetryRelay = TelemetryManagerTest;

// The manager with the real client, against a relay on 127.0.0.1.
TEST_F(TelemetryRelay, PostsTheFilteredSignalWithTheProcessNameToTheRelay) {
    WexTesting::LoopbackHttpServer server;
    server.reply("/t", {.status = 200});
    const auto relay = platform::analytics::RelayClient::make();
    const auto helper = makeManager(Role::helper, store, relay, server.url("/t"));
    helper->setPrivacyClass(TelemetryPrivacyClass::classB);
    helper->signalDeviceAdded(telemetryHeadset("N1"));
    settle();

    // settle() runs the main queue only; the request may reach the server later, so the test waits
    // for it.
    const auto requests = server.waitForRequests(1);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    // The kernel's name of the process: the executable's name, cut to 15 bytes.
    const std::string process = std::string(program_invocation_short_name).substr(0, 15);
    // The expected body below dereferences both identifiers, so the test has to stop here if one
    // is missing.
    ASSERT_TRUE(helper->anonymousUserID() && helper->anonymousSessionID());
    // Compares the whole body, so an extra field fails too. classB is the lowest class that still
    // sends the model.
    EXPECT_EQ(nlohmann::json::parse(requests[0].body),
              (nlohmann::json{{"appID", "3D9F2A61-7C4E-4B08-9E15-A6C3F0D72B94"},
                              {"type", "Device Added"},
                              {"clientUser", *helper->anonymousUserID()},
                              {"sessionID", *helper->anonymousSessionID()},
                              {"payload", {{"kind", "headset"}, {"model", "Device8,1"}, {"productID", "8194"}, {"process", process}}}}));
}

// A plain-http remote relay and the build's default relay (under .invalid)
// are refused: nothing leaves the computer.
TEST_F(TelemetryRelay, RefusesAPlainHttpRemoteRelayAndTheUnsetDefault) {
    EXPECT_TRUE(WexTelemetryManager::relayURL().ends_with(".invalid/t")) << WexTelemetryManager::relayURL();
    for (const std::string& url : {std::string("http://telemetry.example.org/t"), WexTelemetryManager::relayURL()}) {
        const auto relay = platform::analytics::RelayClient::make();
        const auto manager = makeManager(Role::settingsApp, store, relay, url);
        manager->setPrivacyClass(TelemetryPrivacyClass::classA);
        manager->signalDeviceAdded(telemetryHeadset("N1"));
        settle();
        // The manager counts as activated even though the client turned the address down, so
        // isActivated() alone does not show that signals can leave.
        EXPECT_TRUE(manager->isActivated()) << url;
        EXPECT_FALSE(relay->isConfigured()) << url;
        // The refused signal is not kept for a later attempt either.
        EXPECT_EQ(relay->pendingSignalCount(), 0u) << url;
    }
}

// SystemAssist's ordered stop: the real service on a private session bus,
// while a writer changes the app-group suite it follows and a client
// connects to it again and again. SIGTERM arrives in the middle of that; it
// ends with status 0, in time, and without a sanitizer report.

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

bool serves() {
    platform::xpc::XPCClient probe(WexFoundation::XPCServiceID::systemAssist(),
                                   {.reconnectAutomatically = false, .connectTimeout = 5s});
    try {
        probe.connect();
    } catch (const std::exception&) {
        return false;
    }
    return probe.serviceObject().has_value();
}

TEST(SystemAssistStop, EndsWithStatusZeroWhileItsSuiteChangesAndClientsCome) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        WexTesting::StopRoundHome home({WexFoundation::XPCServiceID::systemAssist().name()});
        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_SYSTEM_ASSIST_EXECUTABLE},
            .ready = [](const std::string&) { return serves(); },
            .load = [](std::stop_token stop) {
                std::jthread writer([](std::stop_token writing) {
                    WexTesting::changeSuiteKey(WexFoundation::wexloAppGroupIdentifier(),
                                               platform::paths::preferencesDirectory(), "hideNativeVolumeHUD", writing);
                });
                while (!stop.stop_requested()) (void)serves();
            },
        });
        EXPECT_EQ(outcome.problem(), "") << "round " << round;
        EXPECT_TRUE(home.bus->stop());
    }
}

} // namespace

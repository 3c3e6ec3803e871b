// The settings application's ordered stop: the real Wexlo, offscreen, on a
// private session bus where the helper's name starts nothing, while writers
// change the app-group suite and its own standard suite, which its panes and
// watchers follow. SIGTERM arrives in the middle of that, early in some
// rounds (the launch still running) and later in others; it ends with
// status 0, in time, and without a sanitizer report.

#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexFoundation/XPC/XPCServiceID.hpp"
#include "platform/paths/Paths.hpp"
#include "platform/xpc/XPCNameHolder.hpp"
#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(SettingsAppStop, EndsWithStatusZeroWhileItsSuitesChange) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        using WexFoundation::XPCServiceID;
        WexTesting::StopRoundHome home({WexFoundation::kShellAppBundleID(), XPCServiceID::WexloHelper().name(),
                                        XPCServiceID::stats().name(), XPCServiceID::nowPlaying().name()});
        home.environment.set("QT_QPA_PLATFORM", "offscreen");
        home.environment.set("DISPLAY", std::nullopt);
        home.environment.set("WAYLAND_DISPLAY", std::nullopt);
        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_SETTINGS_EXECUTABLE},
            .ready = [](const std::string&) {
                return platform::xpc::busNameHolder(WexFoundation::kShellAppBundleID(), 2s).has_value();
            },
            .load = [](std::stop_token stop) {
                std::jthread groupWriter([](std::stop_token writing) {
                    WexTesting::changeSuiteKey(WexFoundation::wexloAppGroupIdentifier(),
                                               platform::paths::preferencesDirectory(), "settingsStopLoad", writing);
                });
                WexTesting::changeSuiteKey(WexFoundation::kShellAppBundleID(), platform::paths::preferencesDirectory(),
                                           "settingsStopLoad", stop);
            },
            .loadBeforeSignal = std::chrono::milliseconds(round % 2 == 0 ? 100 : 600),
        });
        EXPECT_EQ(outcome.problem(), "") << "round " << round;
        EXPECT_TRUE(home.bus->stop());
    }
}

} // namespace

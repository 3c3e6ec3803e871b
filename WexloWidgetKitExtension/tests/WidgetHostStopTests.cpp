// wexlo-widgets' ordered stop: the real host on a private session bus, with
// stored widgets and a helper that answers their timelines, while a client
// asks it to reload its timelines as fast as it answers and a writer changes
// the app-group suite it follows. SIGTERM arrives in the middle of that. The
// rounds alternate between the desktop path (a display announced, drawn
// offscreen) and the headless one; each ends with status 0, in time, and
// without a sanitizer report.

#include "WexloWidgetKitExtension/Host/WidgetHostService.hpp"
#include "WexFoundation/Defaults/GroupDefaults.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "WexUI/TestSupport/FakeHelper.hpp"

#include "platform/paths/Paths.hpp"
#include "platform/xpc/XPCClient.hpp"

#include "testing/StopUnderLoad.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

using namespace WexloWidgetKitExtension;
using namespace std::chrono_literals;

namespace {

constexpr const char* kStoredWidgets =
    R"({"instances": [{"id": "w1", "kind": "BatteriesWidget", "family": "systemMedium",)"
    R"( "intentValues": {"showPercentage": "true"}, "entities": {}},)"
    R"( {"id": "n1", "kind": "NowPlayingWidget", "family": "systemSmall", "intentValues": {"backgroundStyle": "system"}}]})";

bool hostServes() {
    platform::xpc::XPCClient probe(WidgetHostService::address(),
                                   {.reconnectAutomatically = false, .connectTimeout = std::chrono::seconds(5)});
    try {
        probe.connect();
    } catch (const std::exception&) {
        return false;
    }
    return probe.serviceObject().has_value();
}

// Asks the host to reload every stored kind, one call after the other, until stop.
void reloadTimelines(const std::stop_token& stop) {
    platform::xpc::XPCClient client(WidgetHostService::address(), {.reconnectAutomatically = false});
    while (!stop.stop_requested()) {
        try {
            client.connect();
            if (const auto object = client.serviceObject()) {
                for (const char* kind : {"BatteriesWidget", "NowPlayingWidget"}) {
                    object->call(std::string(WidgetHostService::kReloadTimelinesMember),
                                 {platform::xpc::XPCObject::string(kind)}, 5s);
                }
            }
        } catch (const std::exception&) {
            // The host is ending: its name goes, calls fail.
            std::this_thread::sleep_for(5ms);
        }
    }
}

TEST(WidgetHostStop, EndsWithStatusZeroWhileReloadingItsWidgetsOnTheDesktopAndHeadless) {
    const int rounds = WexTesting::stopRounds();
    for (int round = 0; round < rounds; ++round) {
        const bool desktop = round % 2 == 0;
        WexTesting::StopRoundHome home;
        std::filesystem::create_directories(home.folder.path() / "home" / "config");
        std::ofstream(home.folder.path() / "home" / "config" / "widgets.json") << kStoredWidgets;
        home.environment.set("DISPLAY", desktop ? std::optional<std::string>(":97") : std::nullopt);
        home.environment.set("WAYLAND_DISPLAY", std::nullopt);
        home.environment.set("QT_QPA_PLATFORM", desktop ? std::optional<std::string>("offscreen") : std::nullopt);

        auto helper = std::make_shared<WexUI::FakeHelper>();
        helper->setNowPlayingWidgetEntry(WexUI::NowPlayingWidgetEntry{.date = WexBase::Date{700000000}});
        helper->serve(platform::xpc::BusServiceAddress::machService(WexFoundation::kHelperAppBundleID()));

        const auto outcome = WexTesting::stopUnderLoad({
            .arguments = {WEXLO_WIDGETS_HOST},
            .ready = [](const std::string&) { return hostServes(); },
            .load = [](std::stop_token stop) {
                std::jthread writer([](std::stop_token writing) {
                    WexTesting::changeSuiteKey(WexFoundation::wexloAppGroupIdentifier(),
                                               platform::paths::preferencesDirectory(), "widgetStopLoad", writing);
                });
                reloadTimelines(stop);
            },
        });
        EXPECT_EQ(outcome.problem(), "") << "round " << round << (desktop ? " (desktop)" : " (headless)");
        helper->stopServing();
        EXPECT_TRUE(home.bus->stop());
    }
}

} // namespace

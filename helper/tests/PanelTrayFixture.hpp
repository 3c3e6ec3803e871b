#pragma once

// What the helper's desktop tests stand in for a desktop: a display of the
// test's own (Xvfb, on a number the server picks and says) and the panel's
// tray, a StatusNotifierWatcher played by python3-dbusmock on the private
// session bus, with a host registered.
//
//   WexTesting::SpawnedChild display;
//   const auto name = WexloHelperTesting::startOwnDisplay(display);   // ":N", or empty
//   std::optional<WexTesting::DBusMock> watcher;
//   ASSERT_NO_FATAL_FAILURE(WexloHelperTesting::fakePanelTray(watcher));
//   ... WexloHelperTesting::registeredTrayItem() ...
//   WexloHelperTesting::endOwnDisplay(display);

#include "testing/DBusMock.hpp"
#include "testing/SpawnedChild.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <regex>
#include <string>

namespace WexloHelperTesting {

inline const std::string kTrayWatcher = "org.kde.StatusNotifierWatcher";
inline const std::string kDBusMock = "org.freedesktop.DBus.Mock";

// Starts Xvfb; its display name, or empty when it said none.
inline std::string startOwnDisplay(WexTesting::SpawnedChild& display) {
    using namespace std::chrono_literals;
    display = WexTesting::spawnWithOutput({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                                          /*ownProcessGroup=*/true);
    if (display.pid <= 0) return {};
    const auto number = WexTesting::readOutput(display.output, 30s, /*firstLineOnly=*/true);
    ::close(display.output);
    return number && !number->empty() ? ":" + *number : std::string();
}

// Ends the display startOwnDisplay() started, if any.
inline void endOwnDisplay(const WexTesting::SpawnedChild& display) {
    using namespace std::chrono_literals;
    if (display.pid <= 0) return;
    ::kill(display.pid, SIGTERM);
    EXPECT_TRUE(WexTesting::waitForExit(display.pid, 10s));
}

// The panel's tray on the session bus: a watcher with a host registered.
inline void fakePanelTray(std::optional<WexTesting::DBusMock>& watcher) {
    using WexTesting::BusKind;
    watcher.emplace(WexTesting::DBusMock::Object{kTrayWatcher, "/StatusNotifierWatcher", kTrayWatcher}, BusKind::session);
    ASSERT_TRUE(WexTesting::callWhenUp(BusKind::session, kTrayWatcher, "/StatusNotifierWatcher",
                                       "org.freedesktop.DBus.Introspectable.Introspect"));
    for (const auto* method : {"RegisterStatusNotifierItem", "RegisterStatusNotifierHost"}) {
        WexTesting::callOnBus(BusKind::session, kTrayWatcher, "/StatusNotifierWatcher", kDBusMock + ".AddMethod",
                              {"'" + kTrayWatcher + "'", std::string("'") + method + "'", "'s'", "''", "''"});
    }
    WexTesting::callOnBus(BusKind::session, kTrayWatcher, "/StatusNotifierWatcher", kDBusMock + ".AddProperties",
                          {"'" + kTrayWatcher + "'", "{'IsStatusNotifierHostRegistered': <true>, 'ProtocolVersion': <int32 0>, "
                                                     "'RegisteredStatusNotifierItems': <@as []>}"});
}

// The service of the first tray item registered with the fake watcher; none yet: nullopt.
inline std::optional<std::string> registeredTrayItem() {
    const auto calls = WexTesting::callOnBus(WexTesting::BusKind::session, kTrayWatcher, "/StatusNotifierWatcher",
                                             kDBusMock + ".GetMethodCalls", {"'RegisterStatusNotifierItem'"});
    std::smatch found;
    static const std::regex name(R"(<'([^']+)'>)");
    if (!std::regex_search(calls, found, name)) return std::nullopt;
    return found[1].str();
}

} // namespace WexloHelperTesting

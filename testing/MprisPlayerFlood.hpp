#pragma once

// The test media player (wexlo-test-player) on this process's session bus,
// and a flood of its property changes: each change is a PropertiesChanged
// signal that MPRIS clients on the bus receive and read back. For tests of
// programs whose bus loops must stop while such signals arrive, and of
// clients beside a player that floods invalidations and answers no read.
// Header-only; its users link sdbus-c++.
//
//   WexTesting::MprisPlayerFlood player(WEXLO_TEST_PLAYER, "org.mpris.MediaPlayer2.alpha");
//   std::jthread flood([&](std::stop_token stop) { player.flood(stop); });
//   player.invalidate({"Metadata"}, 10'000, std::chrono::seconds(10)); // returns at once

#include "platform/posix/ChildProcess.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <stop_token>
#include <string>
#include <vector>

namespace WexTesting {

class MprisPlayerFlood {
public:
    // Starts the player under busName and waits (bounded) until it owns it.
    // Throws std::runtime_error when it does not come up.
    MprisPlayerFlood(const std::string& playerExecutable, const std::string& busName)
        : busName_(busName), player_(platform::posix::ChildProcess::spawn(spawnOptions(playerExecutable, busName))) {
        if (player_.readLine(std::chrono::seconds(10)) != "ready") throw std::runtime_error("the test player did not start");
    }

    // Changes the track and the playback status, one change after another,
    // until stop is requested or the bus goes.
    void flood(const std::stop_token& stop) {
        try {
            const auto connection = sdbus::createSessionBusConnection();
            const auto control = sdbus::createProxy(*connection, busName_, "/org/wexlo/TestPlayer");
            for (std::int64_t change = 0; !stop.stop_requested(); ++change) {
                const auto title = "Track " + std::to_string(change);
                const std::map<std::string, sdbus::Variant> metadata{
                    {"mpris:trackid", sdbus::Variant(sdbus::ObjectPath("/org/wexlo/track/t" + std::to_string(change)))},
                    {"xesam:title", sdbus::Variant(title)},
                    {"mpris:length", sdbus::Variant(std::int64_t{180'000'000})}};
                set(*control, "Metadata", sdbus::Variant(metadata));
                set(*control, "PlaybackStatus", sdbus::Variant(std::string(change % 2 == 0 ? "Playing" : "Paused")));
            }
        } catch (const sdbus::Error&) {
            // The bus or the player went away: the flood is over.
        }
    }

    // Makes the player invalidate names `rate` times a second for `duration`,
    // reading no message meanwhile (every Get waits unanswered); returns once
    // the player has begun.
    void invalidate(const std::vector<std::string>& names, std::int32_t rate, std::chrono::milliseconds duration) {
        const auto connection = sdbus::createSessionBusConnection();
        const auto control = sdbus::createProxy(*connection, busName_, "/org/wexlo/TestPlayer");
        control->callMethod("Flood")
            .onInterface("org.wexlo.TestPlayer.Control")
            .withArguments(names, rate, static_cast<std::int32_t>(duration.count()));
    }

private:
    static platform::posix::SpawnOptions spawnOptions(const std::string& executable, const std::string& busName) {
        platform::posix::SpawnOptions options;
        options.arguments = {executable, busName, "--identity", "Flood"};
        options.error = platform::posix::ChildStream::inherit;
        options.endsWithParent = true;
        return options;
    }
    static void set(sdbus::IProxy& control, const std::string& name, const sdbus::Variant& value) {
        control.callMethod("SetProperty").onInterface("org.wexlo.TestPlayer.Control").withArguments(name, value);
    }

    std::string busName_;
    platform::posix::ChildProcess player_;
};

} // namespace WexTesting

// wexlo-feeds [--replay FILE]: hosts the headset feed (BlueZ, or a replay
// file played on a virtual clock), the mobile device feed (through the
// mobile-device service) and, once BlueZ is on the system bus, the classic
// accessory client (through the classic service, ClassicPeerAgent); serves
// them under the helper's name (DeviceFeedsService) and prints each event on
// standard output as one JSON line {"t", "feed", "event", "device"}. Standard
// error says, at start and on each change, what each source is doing.
//
// wexlo-feeds --watch: a client in another process printing the same lines
// (the devices present when it subscribes come first, as "present").
//
// Ends with status 0 on SIGINT or SIGTERM: its runtime (WexloFeedsRuntime)
// stops what it runs and takes it down first.

#include "services/wexlo-feeds/WexloFeedsRuntime.hpp"

#include "WexCore/Feeds/DeviceFeedsClient.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "platform/posix/ExitRequest.hpp"
#include "platform/posix/StatusLine.hpp"

#include "WexBase/UnfairLock.hpp"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace le = platform::bluetooth::le;
using nlohmann::ordered_json;
using WexCore::DeviceFeedEvent;
using WexCore::DeviceFeedKind;

namespace {

WexBase::UnfairLock outputLock;
const auto startTime = std::chrono::steady_clock::now();

void printEvent(const char* event, DeviceFeedKind feed, const WexFoundation::Device& device) {
    ordered_json line;
    line["t"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - startTime).count();
    line["feed"] = WexCore::name(feed);
    line["event"] = event;
    line["device"] = ordered_json::parse(WexFoundation::Coding::toJSON(device));
    const auto text = line.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    WexBase::UnfairLockGuard guard(outputLock);
    std::cout << text << std::endl;
}

void printEvent(const DeviceFeedEvent& event) {
    printEvent(std::string(WexCore::name(event.event)).c_str(), event.feed, event.device());
}

void say(const std::string& line) { platform::posix::writeStatusLine("wexlo-feeds", line); }

int watch() {
    // SIGINT and SIGTERM end the process (status 0); blocked in every thread started after.
    platform::posix::ExitRequest exitRequest({SIGINT, SIGTERM});
    exitRequest.watch();
    WexCore::DeviceFeedsClient client({});
    std::jthread reader([events = client.events()](std::stop_token stop) mutable {
        while (const auto update = events.next(stop)) {
            if (const auto* snapshot = std::get_if<WexCore::DeviceFeedsClient::Snapshot>(&*update)) {
                for (const auto& entry : snapshot->devices) printEvent("present", entry.feed, entry.device);
            } else {
                printEvent(std::get<DeviceFeedEvent>(*update));
            }
        }
    });
    const int status = exitRequest.wait();
    reader.request_stop();
    reader.join();
    return status;
}

int host(const std::optional<std::string>& replayPath) {
    std::optional<WexloFeeds::WexloFeedsRuntime::Replay> replay;
    if (replayPath) {
        std::ifstream file(*replayPath);
        if (!file) {
            std::cerr << "wexlo-feeds: cannot open " << *replayPath << "\n";
            return 2;
        }
        try {
            replay = WexloFeeds::WexloFeedsRuntime::Replay{.lines = le::parseReplay(file, *replayPath), .name = *replayPath};
        } catch (const le::ReplayFormatError& error) {
            std::cerr << "wexlo-feeds: " << error.errorDescription() << "\n";
            return 2;
        }
    }
    // SIGINT and SIGTERM end the process (status 0); blocked in every thread started after.
    platform::posix::ExitRequest exitRequest({SIGINT, SIGTERM});
    exitRequest.watch();

    WexloFeeds::WexloFeedsRuntime runtime(
        {.replay = std::move(replay), .say = say, .print = [](const DeviceFeedEvent& event) { printEvent(event); }});
    int status = 0;
    try {
        runtime.start();
        status = exitRequest.wait();
    } catch (const std::exception& error) {
        std::cerr << "wexlo-feeds: cannot serve the device feeds: " << error.what() << "\n";
        status = 1;
    }
    const bool ended = runtime.stop();
    std::cout.flush();
    if (!ended) {
        // A fault, said on standard error: a refresh's worker still held the
        // mobile devices controller after the stop's bound. exit() must not
        // take down what that thread uses.
        std::fflush(nullptr);
        _exit(status);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && arguments[0] == "--watch") return watch();
    if (arguments.empty()) return host(std::nullopt);
    if (arguments.size() == 2 && arguments[0] == "--replay") return host(arguments[1]);
    std::cerr << "usage: wexlo-feeds [--replay FILE | --watch]\n";
    return 2;
}

// wexlo-now-playing: runs the now-playing bridge on the session bus's MPRIS
// players and prints each of its callbacks on standard output as one JSON
// line: {"event": "availableOrigins" | "nowPlayingInfo" | "activeOrigin" |
// "playbackState", ...}. Info dictionaries are printed without artwork bytes.
// Ends with status 0 on SIGINT or SIGTERM (after its runtime has stopped
// every delivery and taken its services down), 1 when the bridge is not supported
// here (no session bus; with --center too). --help prints the usage and ends with 0; an unknown
// argument prints it on standard error and ends with 64 (EX_USAGE), before
// anything starts.
// With --center it runs the now-playing center on the PlaybackRelay service
// instead and prints its local info ({"event": "localInfo", "info": ...}) and
// its events ({"event": "infoChanged", "oldInfo": ..., "newInfo": ...}); the
// tool counts as the helper so that the event stream runs.
// The bridge keeps its switches and observed-playing memory in a suite of
// the tool's own that ends with the run; --standard-defaults keeps them in
// the tool's standard defaults instead.

#include "now-playing/center/NowPlayingCenter.hpp"
#include "now-playing/tools/wexlo-now-playing/NowPlayingToolRuntime.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/posix/ExitRequest.hpp"

#include "WexBase/UnfairLock.hpp"
#include "WexBase/ValueJSON.hpp"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <thread>

namespace {

using WexBase::Value;

WexBase::UnfairLock outputLock;

constexpr int exitUsage = 64;

constexpr auto kUsage =
    "usage: wexlo-now-playing [--center] [--standard-defaults]\n"
    "Prints what the media players of this session play, one JSON line per event, until SIGINT or SIGTERM.\n"
    "  --center             print the Now Playing center's information (PlaybackRelay) instead\n"
    "  --standard-defaults  keep the bridge's switches in the standard settings\n"
    "  --help               print this text\n";

void print(Value::Dictionary line) {
    const auto text = WexBase::ValueJSON::write(Value(std::move(line)));
    WexBase::UnfairLockGuard guard(outputLock);
    std::cout << text << std::endl;
}

Value originValue(const WexNowPlaying::NowPlayingOriginData& origin) {
    Value::Dictionary result{{"id", Value(origin.id)}, {"isLocal", Value(origin.isLocal)}};
    if (origin.name) result.set("name", Value(*origin.name));
    if (origin.device) result.set("device", Value(origin.device->description()));
    return Value(std::move(result));
}

// JSON cannot hold data or dates: those become a mark of their kind.
Value printable(const Value& value) {
    switch (value.kind()) {
    case Value::Kind::data:
        return Value("<" + std::to_string(value.dataValue()->size()) + " bytes>");
    case Value::Kind::date:
        return Value(value.dateValue()->secondsSinceReferenceDate);
    case Value::Kind::array: {
        Value::Array items;
        for (const auto& item : *value.arrayValue()) items.push_back(printable(item));
        return Value(std::move(items));
    }
    case Value::Kind::dictionary: {
        Value::Dictionary entries;
        for (const auto& entry : *value.dictionaryValue()) entries.set(entry.key, printable(entry.value));
        return Value(std::move(entries));
    }
    default:
        return value;
    }
}

Value infoValue(const std::optional<WexNowPlaying::NowPlayingInfo>& info) {
    if (!info) return Value();
    Value::Dictionary result{{"id", Value(info->id)},
                             {"title", Value(info->title)},
                             {"duration", Value(info->playback.duration)},
                             {"elapsedTime", Value(info->playback.elapsedTime)},
                             {"playbackRate", Value(static_cast<double>(info->playback.playbackRate))},
                             {"state", Value(info->playback.state)},
                             {"hasArtwork", Value(info->artwork.wrappedValue.has_value())}};
    if (info->artist) result.set("artist", Value(*info->artist));
    if (info->album) result.set("album", Value(*info->album));
    return Value(std::move(result));
}

// Prints the center's local info and events until the exit request; the
// subscriptions end before the runtime stops.
int runCenter(WexNowPlaying::NowPlayingToolRuntime& runtime, platform::posix::ExitRequest& exitRequest) {
    const auto& center = runtime.center();
    std::optional<WexFoundation::AsyncStream<WexNowPlaying::NowPlayingCenter::Event>> events;
    WexBase::Cancellable token;
    platform::dispatch::waitOnMain([&] {
        runtime.start();
        events.emplace(center->events());
        token = center->coalescedLocalNowPlayingInfoPublisher().sink(
            [](const auto& info) { print({{"event", Value("localInfo")}, {"info", infoValue(info)}}); });
    });
    std::jthread reader([&](std::stop_token stop) {
        while (auto event = events->next(stop))
            print({{"event", Value("infoChanged")}, {"oldInfo", infoValue(event->oldInfo)}, {"newInfo", infoValue(event->newInfo)}});
    });
    const int status = exitRequest.wait();
    reader.request_stop();
    reader.join();
    platform::dispatch::waitOnMain([&] { token = {}; });
    return status;
}

// Stops the runtime and hands status back to main. A fault, said on standard
// error: a worker still held the now-playing controller or the MPRIS backend
// 10 s after the stop let it go; the process then ends at once instead, as
// exit() would take down what that thread uses.
int stopped(WexNowPlaying::NowPlayingToolRuntime& runtime, int status) {
    if (runtime.stop()) return status;
    std::cout.flush();
    std::fflush(nullptr);
    _exit(status);
}

} // namespace

int main(int argc, char** argv) {
    WexNowPlaying::NowPlayingToolRuntime::Options options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--center") {
            options.center = true;
        } else if (argument == "--standard-defaults") {
            options.standardDefaults = true;
        } else if (argument == "--help" || argument == "-h") {
            std::cout << kUsage;
            return 0;
        } else {
            std::cerr << "wexlo-now-playing: unknown argument '" << argument << "'\n" << kUsage;
            return exitUsage;
        }
    }
    // SIGINT and SIGTERM end the tool (status 0); blocked in every thread started after.
    platform::posix::ExitRequest exitRequest({SIGINT, SIGTERM});
    exitRequest.watch();
    std::optional<WexNowPlaying::NowPlayingToolRuntime> made;
    try {
        made.emplace(options);
    } catch (const std::runtime_error& failure) {
        std::cerr << "wexlo-now-playing: " << failure.what() << "\n";
        return 1;
    }
    auto& runtime = *made;
    // Both modes need the session bus: without it the center would print
    // empty information until stopped.
    auto& controller = runtime.controller();
    if (!controller.isSupported()) {
        std::cerr << "wexlo-now-playing: cannot reach the session bus, where the media players are\n";
        return 1;
    }
    if (options.center) return stopped(runtime, runCenter(runtime, exitRequest));

    controller.setAvailableOriginsChanged([](const auto& origins) {
        Value::Array list;
        for (const auto& origin : origins) list.push_back(originValue(origin));
        print({{"event", Value("availableOrigins")}, {"origins", Value(std::move(list))}});
    });
    controller.setOriginNowPlayingInfoChanged([](const auto& origin, const auto& info, const auto& process,
                                                 const auto& commands) {
        Value::Dictionary line{{"event", Value("nowPlayingInfo")}, {"origin", originValue(origin)}};
        if (info) line.set("info", printable(Value(*info)));
        if (process) line.set("process", Value(process->description()));
        if (commands) {
            Value::Array list;
            for (const auto& command : *commands)
                list.push_back(Value(Value::Dictionary{{"command", Value(command.command)},
                                                       {"isEnabled", Value(command.isEnabled)}}));
            line.set("supportedCommands", Value(std::move(list)));
        }
        print(std::move(line));
    });
    controller.setActiveOriginChanged(
        [](std::int64_t origin) { print({{"event", Value("activeOrigin")}, {"origin", Value(origin)}}); });
    controller.setPlaybackStateChanged([](std::int64_t origin, std::uint32_t state) {
        print({{"event", Value("playbackState")}, {"origin", Value(origin)}, {"state", Value(state)}});
    });
    runtime.start();
    // Every delivery ends, and the services with them, before exit() runs.
    return stopped(runtime, exitRequest.wait());
}

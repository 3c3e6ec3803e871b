// The process's now-playing center as the end-to-end tests see it. The build
// names the executable "WexloHelper", so the process counts as the helper by
// its own lookup (isRunningInWexloHelper) and the center's event stream runs.
//
// Prints one JSON line per fact on standard output:
//   {"event": "ready", "helper": <bool>}        once the center is active
//   {"event": "localInfo", "info": <info>}      every coalesced local info
//   {"event": "infoChanged", "oldInfo": <info>, "newInfo": <info>}
// where <info> is null or {"title": ..., "state": <playback state>}.
// Reads commands, one a line, from standard input: "play" and "pause" send
// that command to the local origin, "toggle" toggles playback. Ends with
// status 0 when its input closes.

#include "now-playing/center/NowPlayingCenter.hpp"

#include "WexBase/ValueJSON.hpp"
#include "WexFoundation/Host/WexloProcess.hpp"
#include "platform/dispatch/MainQueue.hpp"

#include <iostream>
#include <string>
#include <thread>

namespace {

using WexBase::Value;
using WexNowPlaying::NowPlayingCenter;
using WexNowPlaying::NowPlayingCommand;

// Lines are written on the main queue, so they never interleave.
void print(Value::Dictionary line) {
    platform::dispatch::mainQueue().async(
        [text = WexBase::ValueJSON::write(Value(std::move(line)))] { std::cout << text << std::endl; });
}

Value brief(const std::optional<WexNowPlaying::NowPlayingInfo>& info) {
    if (!info) return Value();
    return Value(Value::Dictionary{{"title", Value(info->title)}, {"state", Value(info->playback.state)}});
}

} // namespace

int main() {
    auto& center = NowPlayingCenter::shared();
    std::optional<WexFoundation::AsyncStream<NowPlayingCenter::Event>> events;
    WexBase::Cancellable token;
    platform::dispatch::mainQueue().sync([&] {
        center.activate();
        events.emplace(center.events());
        token = center.coalescedLocalNowPlayingInfoPublisher().sink(
            [](const auto& info) { print({{"event", Value("localInfo")}, {"info", brief(info)}}); });
    });
    std::jthread reader([&](std::stop_token stop) {
        while (auto event = events->next(stop))
            print({{"event", Value("infoChanged")}, {"oldInfo", brief(event->oldInfo)}, {"newInfo", brief(event->newInfo)}});
    });
    print({{"event", Value("ready")}, {"helper", Value(WexFoundation::isRunningInWexloHelper())}});

    std::string command;
    while (std::getline(std::cin, command)) {
        if (command == "play") {
            center.sendRaw(NowPlayingCommand::play());
        } else if (command == "pause") {
            center.sendRaw(NowPlayingCommand::pause());
        } else if (command == "toggle") {
            center.togglePlaying();
        } else {
            std::cerr << "CenterProbe: unknown command \"" << command << "\"\n";
        }
    }
    token.cancel();
    reader.request_stop();
    return 0;
}

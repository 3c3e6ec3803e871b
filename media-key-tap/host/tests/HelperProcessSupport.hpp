#pragma once

// What the tests of the helper as a real process share: its output read line
// by line, a private sound server's speakers, and the endpoint request of a
// process that is not the helper's agent.

#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "platform/posix/ChildProcess.hpp"
#include "platform/xpc/XPCClient.hpp"
#include "testing/PulseAudioServer.hpp"

#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace KeyInterceptor {

// The lines of the helper's standard output until every one of `wanted` came
// (all it wrote within the bound otherwise).
inline std::vector<std::string> linesUntil(platform::posix::ChildProcess& helper, std::set<std::string> wanted) {
    std::vector<std::string> lines;
    while (!wanted.empty()) {
        auto next = helper.readLine(std::chrono::seconds(20));
        if (!next) break;
        lines.push_back(*next);
        wanted.erase(*next);
    }
    return lines;
}

// A null sink "speakers" as the default output, at 50 %.
inline void addDefaultSpeakersAtHalfVolume(WexTesting::PulseAudioServer& sound) {
    sound.loadModule("module-null-sink", "sink_name=speakers");
    sound.pactl({"set-default-sink", "speakers"});
    sound.pactl({"set-sink-volume", "speakers", "50%"});
}

// The helper's reply when this process asks for the agent's endpoint; none
// when the helper's name cannot be reached.
inline std::optional<platform::xpc::XPCObject::Array> endpointReplyToThisProcess() {
    platform::xpc::XPCClient stranger(
        platform::xpc::BusServiceAddress::machService(KeyInterceptorIdentity::hostMachServiceName()),
        {.reconnectAutomatically = false});
    stranger.connect();
    if (!stranger.serviceObject()) return std::nullopt;
    return stranger.serviceObject()->call("getKeyInterceptorEndpoint:", {}, std::chrono::seconds(10));
}

} // namespace KeyInterceptor

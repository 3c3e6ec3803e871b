#pragma once

// A private PulseAudio daemon for tests: its socket, home and XDG folders in
// a temporary folder, no default modules, no idle exit, no shared memory.
// Devices are added and removed with pactl.
//
//   if (!WexTesting::PulseAudioServer::available()) GTEST_SKIP() << "pulseaudio is not installed";
//   WexTesting::PulseAudioServer server;
//   server.loadModule("module-null-sink", "sink_name=speakers");
//   auto system = PulseAudioObjectSystem::make({.server = server.address()});

#include "testing/TemporaryFolder.hpp"

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace WexTesting {

class PulseAudioServer {
public:
    // Whether pulseaudio and pactl are installed (Debian's pulseaudio and pulseaudio-utils).
    static bool available();

    // Starts the daemon and waits until it answers; throws std::runtime_error when it does not in 10 s.
    PulseAudioServer();
    ~PulseAudioServer();
    PulseAudioServer(const PulseAudioServer&) = delete;
    PulseAudioServer& operator=(const PulseAudioServer&) = delete;

    // "unix:<folder>/native"
    const std::string& address() const { return address_; }

    // Ends the daemon (its devices go with it) and starts a fresh one on the same socket.
    void stop();
    void start();

    // pactl's output for these arguments against this daemon; throws std::runtime_error when pactl fails.
    std::string pactl(const std::vector<std::string>& arguments) const;
    std::uint32_t loadModule(const std::string& module, const std::string& arguments) const;
    void unloadModule(std::uint32_t module) const;

private:
    TemporaryFolder folder_;
    std::string address_;
    pid_t pid_ = -1;
};

} // namespace WexTesting

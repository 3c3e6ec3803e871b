// The helper's one-step headset connection, to the default output: a
// connect request through its audio side (HelperAudio::connect: a
// HeadsetConnector process spawned for the attempt connects over BlueZ,
// arbitrates, takes the headset over and makes its sink the default output;
// then the router's route request) against the fake BlueZ of the tests on a
// private system bus and a private PulseAudio daemon whose headset sink and
// microphone are null devices named as BlueZ's, both listed (the daemon has
// no Bluetooth module, so no card: the sides a connected headset's card
// shows are there from the start, and no profile switch is needed).
// Yardstick, in the same run: one process start (posix_spawn of /bin/true,
// waited for) and the same BlueZ and libpulse calls made bare (a new sd-bus
// connection and Device1.Connect, a new libpulse context and
// pa_context_set_default_sink). Goal: at most 2x. A second floor says what
// bounds it: the same bare calls after a start of the connector's own
// program, which without a client's assignment logs why and exits (its
// libraries and static set-up, the part of the connection no wait can save).
// Between iterations, untimed, the speakers become the default again.

#include "BenchSummary.hpp"

#include "helper/Audio/HelperAudio.hpp"

#include "audio/HeadsetConnector/HeadsetConnectorExecutable.hpp"

#include "testing/bluez/BluezFake.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/PulseAudioServer.hpp"
#include "testing/TemporaryFolder.hpp"

#include <pulse/pulseaudio.h>
#include <sdbus-c++/sdbus-c++.h>

#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <filesystem>
#include <optional>
#include <string>

namespace {

const WexFoundation::WCBluetoothAddress kHeadsetAddress("00:1a:7d:da:71:13");
const std::string kHeadsetSink = "bluez_sink.00_1A_7D_DA_71_13.a2dp_sink";
const std::string kHeadsetSource = "bluez_source.00_1A_7D_DA_71_13.handsfree_head_unit";

// The daemons both paths share, made once for the run (and left to the process's end).
struct World {
    World() {
        ::setenv("WEXLO_HOME", (folder.path() / "home").c_str(), 1);
        std::filesystem::create_directories(folder.path() / "home");
        ::setenv("PULSE_SERVER", sound.address().c_str(), 1);
        sound.loadModule("module-null-sink", "sink_name=speakers sink_properties='device.description=Speakers'");
        sound.loadModule("module-null-sink", "sink_name=" + kHeadsetSink +
                                                 " sink_properties='device.description=Buds device.bus=bluetooth "
                                                 "api.bluez5.address=00:1A:7D:DA:71:13'");
        // A null source takes no properties: its BlueZ name carries the address.
        sound.loadModule("module-null-source", "source_name=" + kHeadsetSource + " description=Buds");
        bluez.addAdapter();
        headset = bluez.addDevice("00:1A:7D:DA:71:13", "Buds");
        bluez.update(headset, "org.bluez.Device1", {{"Paired", sdbus::Variant(true)}});
        bluez.replaceMethod(headset, "org.bluez.Device1", "Connect", "pass");
        bluez.replaceMethod(headset, "org.bluez.Device1", "Disconnect", "pass");
        bluez.addConnectProfile(headset);
    }
    std::string defaultSink() const {
        auto sink = sound.pactl({"get-default-sink"});
        while (!sink.empty() && sink.back() == '\n') sink.pop_back();
        return sink;
    }
    void resetDefault() const { sound.pactl({"set-default-sink", "speakers"}); }

    WexTesting::TemporaryFolder folder;
    WexTesting::PulseAudioServer sound;
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
    WexTesting::BluezFake bluez;
    std::string headset;
};

World& world() {
    static auto* made = new World();
    return *made;
}

void BM_HelperConnect(benchmark::State& state) {
    if (!WexTesting::PulseAudioServer::available()) return state.SkipWithError("pulseaudio is not installed");
    auto& shared = world();
    const auto audio = std::make_shared<WexloHelper::HelperAudio>(WexloHelper::HelperAudio::Options{.server = shared.sound.address()});
    audio->activate();
    for (auto _ : state) {
        state.PauseTiming();
        shared.resetDefault();
        state.ResumeTiming();
        try {
            audio->connect(kHeadsetAddress, {});
        } catch (const std::exception& error) {
            return state.SkipWithError(error.what());
        }
        state.PauseTiming();
        if (shared.defaultSink() != kHeadsetSink) return state.SkipWithError("the headset is not the default output");
        state.ResumeTiming();
    }
    audio->stop();
}
BENCHMARK(BM_HelperConnect)->Unit(benchmark::kMillisecond)->Iterations(8);

// One libpulse operation on a fresh context: connect, set the default sink, wait for its answer.
bool setDefaultSinkBare(const std::string& server, const std::string& sink) {
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    pa_threaded_mainloop_start(loop);
    pa_threaded_mainloop_lock(loop);
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), "bench");
    pa_context_set_state_callback(
        context, [](pa_context*, void* loop) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0); },
        loop);
    pa_context_connect(context, server.c_str(), PA_CONTEXT_NOAUTOSPAWN, nullptr);
    while (pa_context_get_state(context) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
        pa_threaded_mainloop_wait(loop);
    }
    bool done = false;
    int success = 0;
    if (pa_context_get_state(context) == PA_CONTEXT_READY) {
        struct Reply {
            pa_threaded_mainloop* loop;
            bool* done;
            int* success;
        } reply{loop, &done, &success};
        pa_operation* operation = pa_context_set_default_sink(
            context, sink.c_str(),
            [](pa_context*, int ok, void* userdata) {
                auto* answer = static_cast<Reply*>(userdata);
                *answer->success = ok;
                *answer->done = true;
                pa_threaded_mainloop_signal(answer->loop, 0);
            },
            &reply);
        while (!done) pa_threaded_mainloop_wait(loop);
        pa_operation_unref(operation);
    }
    pa_context_disconnect(context);
    pa_context_unref(context);
    pa_threaded_mainloop_unlock(loop);
    pa_threaded_mainloop_stop(loop);
    pa_threaded_mainloop_free(loop);
    return success != 0;
}

// One process start: the program spawned and waited for; its exit status.
std::optional<int> runProcess(const std::string& path) {
    std::string program = path;
    char* arguments[] = {program.data(), nullptr};
    pid_t child = -1;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, arguments, environ) != 0) return std::nullopt;
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
    return WEXITSTATUS(status);
}

void bareCalls(benchmark::State& state, const std::string& program, int exitStatus) {
    if (!WexTesting::PulseAudioServer::available()) return state.SkipWithError("pulseaudio is not installed");
    auto& shared = world();
    for (auto _ : state) {
        state.PauseTiming();
        shared.resetDefault();
        state.ResumeTiming();
        if (runProcess(program) != exitStatus) return state.SkipWithError((program + " did not run as expected").c_str());
        const auto connection = sdbus::createSystemBusConnection();
        const auto device = sdbus::createProxy(*connection, "org.bluez", shared.headset);
        device->callMethod("Connect").onInterface("org.bluez.Device1").withTimeout(std::chrono::seconds(10));
        if (!setDefaultSinkBare(shared.sound.address(), kHeadsetSink)) return state.SkipWithError("the sink was refused");
        state.PauseTiming();
        if (shared.defaultSink() != kHeadsetSink) return state.SkipWithError("the headset is not the default output");
        state.ResumeTiming();
    }
}
void BM_BareBluezAndLibpulse(benchmark::State& state) { bareCalls(state, "/bin/true", 0); }
BENCHMARK(BM_BareBluezAndLibpulse)->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_ConnectorStartAndBareCalls(benchmark::State& state) {
    bareCalls(state, WexAudio::headsetConnectorExecutable().string(), 1);
}
BENCHMARK(BM_ConnectorStartAndBareCalls)->Unit(benchmark::kMillisecond)->Iterations(8);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("helper connect to default output / a process start, bare BlueZ Connect and libpulse default "
                       "sink (goal <= 2)",
                       "BM_BareBluezAndLibpulse", "BM_HelperConnect");
    summary.printRatio("helper connect to default output / the connector's own start and the same bare calls "
                       "(what bounds it; no goal)",
                       "BM_ConnectorStartAndBareCalls", "BM_HelperConnect");
})

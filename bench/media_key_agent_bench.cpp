// The media-key agent's path for one press, between real processes on a
// private session bus: a line written to the FIFO of KeyInterceptorTestAgent,
// read by its tap, decided by the controller and sent one-way to this process
// (playing the helper with the host library, which started the agent), whose
// host takes it on its queue and hands it to the press handler on the main
// queue. Measured from the write to the handler.
// Yardstick in the same run: a child process woken by a byte on a pipe sends
// a bare sd-bus one-way call with the same five arguments to a bare sd-bus
// object of this process; measured from the write to its handler. Target:
// the agent's path within 1.5x the yardstick at p50. Prints p50 and p99 of
// both and their ratios.

#include "BenchSummary.hpp"

#include "media-key-tap/KeyInterceptorIdentity.hpp"
#include "media-key-tap/host/KeyInterceptorHost.hpp"

#include "platform/xpc/XPCServer.hpp"

#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using platform::xpc::XPCObject;

// The time of the latest handled message, and a count to wait on.
class Arrivals {
public:
    void record() {
        const auto now = Clock::now();
        {
            const std::lock_guard lock(mutex_);
            last_ = now;
            ++count_;
        }
        changed_.notify_all();
    }
    // Waits for the arrival after `seen` ones; its time, or none after 5 s.
    std::optional<Clock::time_point> waitPast(std::uint64_t seen) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, 5s, [&] { return count_ > seen; })) return std::nullopt;
        return last_;
    }
    std::uint64_t count() {
        const std::lock_guard lock(mutex_);
        return count_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Clock::time_point last_;
    std::uint64_t count_ = 0;
};

// A bare sd-bus object that counts "Press" calls, on a thread of its own.
struct BareReceiver {
    sd_bus* bus = nullptr;
    sd_bus_slot* slot = nullptr;
    std::thread thread;
    std::atomic<bool> stop = false;
    Arrivals arrivals;

    static int handle(sd_bus_message* message, void* userdata, sd_bus_error*) {
        std::int64_t key = 0;
        int isRepeat = 0;
        std::uint64_t flags = 0;
        std::uint64_t keyboard = 0;
        int dedicated = 0;
        if (sd_bus_message_read(message, "xbttb", &key, &isRepeat, &flags, &keyboard, &dedicated) >= 0) {
            static_cast<BareReceiver*>(userdata)->arrivals.record();
        }
        return 1;
    }
    static constexpr sd_bus_vtable kVtable[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("Press", "xbttb", "", &BareReceiver::handle, SD_BUS_VTABLE_METHOD_NO_REPLY),
        SD_BUS_VTABLE_END};

    bool open() {
        return sd_bus_open_user(&bus) >= 0 &&
               sd_bus_add_object_vtable(bus, &slot, "/bench", "org.wexlo.Bench", kVtable, this) >= 0;
    }
    void run() {
        thread = std::thread([this] {
            while (!stop) {
                const int processed = sd_bus_process(bus, nullptr);
                if (processed < 0) return;
                if (processed == 0) sd_bus_wait(bus, 100'000);
            }
        });
    }
    ~BareReceiver() {
        stop = true;
        if (thread.joinable()) thread.join();
        sd_bus_slot_unref(slot);
        sd_bus_flush_close_unref(bus);
    }
};

// The yardstick's sender: for every byte on `wake`, one one-way call.
[[noreturn]] void bareSender(int wake, const std::string& destination) {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) ::_exit(1);
    char byte = 0;
    while (::read(wake, &byte, 1) == 1) {
        sd_bus_message* message = nullptr;
        if (sd_bus_message_new_method_call(bus, &message, destination.c_str(), "/bench", "org.wexlo.Bench", "Press") < 0 ||
            sd_bus_message_set_expect_reply(message, 0) < 0 ||
            sd_bus_message_append(message, "xbttb", std::int64_t{0}, 0, std::uint64_t{0}, std::uint64_t{0x1234}, 0) < 0 ||
            sd_bus_send(bus, message, nullptr) < 0 || sd_bus_flush(bus) < 0) {
            ::_exit(1);
        }
        sd_bus_message_unref(message);
    }
    ::_exit(0);
}

// The bus, the helper's server with the host library, the test agent it
// starts and the yardstick's processes, made once for the whole run.
struct Rig {
    WexTesting::TemporaryFolder folder;
    WexTesting::PrivateSessionBus bus{folder.path(), ""};
    BareReceiver receiver;
    pid_t sender = -1;
    int senderWake = -1;
    Arrivals presses;
    Arrivals activeStatuses;
    std::unique_ptr<platform::xpc::XPCServer> helperServer;
    std::shared_ptr<KeyInterceptor::KeyInterceptorHost> host;
    int fifo = -1;
    std::string error;

    Rig() {
        // The bare sender first, while this process has no other thread.
        if (!receiver.open()) {
            error = "no bare bus connection";
            return;
        }
        const char* unique = nullptr;
        sd_bus_get_unique_name(receiver.bus, &unique);
        const std::string destination = unique ? unique : "";
        int wake[2];
        if (::pipe(wake) != 0) std::abort();
        sender = ::fork();
        if (sender == 0) {
            ::close(wake[1]);
            bareSender(wake[0], destination);
        }
        ::close(wake[0]);
        senderWake = wake[1];
        receiver.run();

        // The host starts the test agent without arguments: it finds its FIFO
        // in the environment. Read and write: opening for writing alone would
        // wait for the agent's tap.
        const auto path = folder.path() / "keys";
        if (::mkfifo(path.c_str(), 0600) != 0) {
            error = "no FIFO";
            return;
        }
        ::setenv("WEXLO_TEST_AGENT_FIFO", path.c_str(), 1);
        fifo = ::open(path.c_str(), O_RDWR | O_CLOEXEC);

        host = KeyInterceptor::KeyInterceptorHost::make({
            .exportObject = [this](auto object) { return helperServer->exportObject(std::move(object)); },
            .clients = [this] { return helperServer->clients(); },
            .executable = std::filesystem::path(WEXLO_KEY_INTERCEPTOR_TEST_AGENT),
            .pressHandler = [this](const KeyInterceptor::Press&) { presses.record(); },
            .statusHandler =
                [this](KeyInterceptor::KeyInterceptorStatus status) {
                    if (status == KeyInterceptor::KeyInterceptorStatus::active) activeStatuses.record();
                },
        });
        auto helperObject = std::make_shared<platform::xpc::XPCExportedObject>();
        host->addMembers(*helperObject);
        helperServer = std::make_unique<platform::xpc::XPCServer>(
            platform::xpc::BusServiceAddress::machService(KeyInterceptor::KeyInterceptorIdentity::hostMachServiceName()),
            helperObject, nullptr, platform::xpc::XPCServer::Options{});
        helperServer->resume();
        host->setInterceptedKeyTypes({KeyInterceptor::MediaKeyType::soundUp});
        if (!activeStatuses.waitPast(0)) error = "the test agent did not become active";
    }
    ~Rig() {
        if (host) host->invalidate();
        if (helperServer) helperServer->invalidate();
        if (fifo >= 0) ::close(fifo);
        if (senderWake >= 0) ::close(senderWake);
        if (sender > 0) ::waitpid(sender, nullptr, 0);
    }
};

Rig& rig() {
    static Rig instance;
    return instance;
}

void reportPercentiles(benchmark::State& state, std::vector<double>& nanoseconds) {
    if (nanoseconds.empty()) return;
    std::sort(nanoseconds.begin(), nanoseconds.end());
    state.counters["p50_ns"] = nanoseconds[nanoseconds.size() / 2];
    state.counters["p99_ns"] = nanoseconds[nanoseconds.size() * 99 / 100];
}

// Writes with `send`, then waits for the arrival it causes.
template <class Send>
void measure(benchmark::State& state, Arrivals& arrivals, Send send) {
    if (!rig().error.empty()) return state.SkipWithError(rig().error.c_str());
    std::vector<double> samples;
    for (auto _ : state) {
        const auto seen = arrivals.count();
        const auto start = Clock::now();
        if (!send()) return state.SkipWithError("write failed");
        const auto arrived = arrivals.waitPast(seen);
        if (!arrived) return state.SkipWithError("nothing arrived");
        samples.push_back(std::chrono::duration<double, std::nano>(*arrived - start).count());
    }
    reportPercentiles(state, samples);
}

void BM_BareBusYardstick(benchmark::State& state) {
    measure(state, rig().receiver.arrivals, [] { return ::write(rig().senderWake, "x", 1) == 1; });
}
BENCHMARK(BM_BareBusYardstick)->Iterations(5000);

void BM_AgentPress(benchmark::State& state) {
    static constexpr char kLine[] = "0 down\n";
    measure(state, rig().presses,
            [] { return ::write(rig().fifo, kLine, sizeof kLine - 1) == static_cast<ssize_t>(sizeof kLine - 1); });
}
BENCHMARK(BM_AgentPress)->Iterations(5000);

void printPercentileRatio(const BenchSummary& summary, const char* counter) {
    const auto yardstick = summary.counter("BM_BareBusYardstick", counter);
    const auto agent = summary.counter("BM_AgentPress", counter);
    if (!yardstick || !agent || *yardstick <= 0) {
        std::printf("agent press / bare bus call at %s: not measured\n", counter);
        return;
    }
    std::printf("agent press / bare bus call at %s: %.2f (yardstick %.0f ns, agent %.0f ns)\n", counter,
                *agent / *yardstick, *yardstick, *agent);
}

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    printPercentileRatio(summary, "p50_ns");
    printPercentileRatio(summary, "p99_ns");
    summary.printRatio("agent press / bare bus call, mean per iteration", "BM_BareBusYardstick", "BM_AgentPress");
})

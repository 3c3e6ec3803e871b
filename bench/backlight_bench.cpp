// A brightness slider moved at 60 Hz through BacklightController: each change
// stored in displayBacklight on the main queue, written through the display
// services to logind's SetBrightness (python3-dbusmock on a private system
// bus, writing a fake sysfs file), with the system's echo coming back
// through the client. The yardstick is a bare SetBrightness call on the same
// bus. Printed: the ratio of the two and the writes per change (1 when no
// change is lost and no echo is written back).

#include "BenchSummary.hpp"

#include "WexCore/Display/BacklightController.hpp"
#include "WexCore/Display/WCCoreBrightnessClient.hpp"
#include "platform/dispatch/MainQueue.hpp"
#include "platform/display/LinuxDisplayServices.hpp"
#include "testing/DBusMock.hpp"
#include "testing/PrivateSessionBus.hpp"
#include "testing/TemporaryFolder.hpp"

#include <sdbus-c++/sdbus-c++.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace {

constexpr auto kLogin = "org.freedesktop.login1";
constexpr auto kSessionPath = "/org/freedesktop/login1/session/auto";
constexpr auto kMock = "org.freedesktop.DBus.Mock";
// The fake panel's connector_id file and activate() both use this number; they must agree for the
// controller to drive that panel.
constexpr std::uint32_t kPanel = 77;
constexpr auto kSliderPeriod = std::chrono::microseconds(16'667);

// Builds the chain from the outside in: sysfs files, bus, mock logind, then the client and
// controller. Each step uses what the earlier ones left behind, so the order must be kept.
struct Fixture {
    Fixture() {
        const auto sys = folder.path() / "sys";
        std::filesystem::create_directories(sys / "drm" / "card0-eDP-1");
        std::ofstream(sys / "drm" / "card0-eDP-1" / "status") << "connected\n";
        std::ofstream(sys / "drm" / "card0-eDP-1" / "enabled") << "enabled\n";
        std::ofstream(sys / "drm" / "card0-eDP-1" / "connector_id") << kPanel << "\n";
        std::filesystem::create_directories(sys / "backlight" / "intel_backlight");
        // Half of max_brightness, so the panel starts at level 0.5.
        std::ofstream(sys / "backlight" / "intel_backlight" / "brightness") << "500\n";
        std::ofstream(sys / "backlight" / "intel_backlight" / "max_brightness") << "1000\n";
        std::ofstream(sys / "backlight" / "intel_backlight" / "type") << "raw\n";

        // Must come before the mock and the connection: both use the system bus, and this puts the
        // private one in its place.
        bus = std::make_unique<WexTesting::PrivateSessionBus>(folder.path(), "", WexTesting::BusKind::system);
        logind = std::make_unique<WexTesting::DBusMock>("logind", "{}", WexTesting::BusKind::system);
        connection = sdbus::createSystemBusConnection();
        auto manager = sdbus::createProxy(*connection, kLogin, "/org/freedesktop/login1");
        // The mock may not answer yet when the connection opens. Until it does, the call throws
        // sdbus::Error, which counts as not ready and is tried again.
        WexTesting::waitUntil([&] {
            try {
                manager->callMethod("AddSession")
                    .onInterface(kMock)
                    .withArguments(std::string("auto"), std::string("seat0"), std::uint32_t(1000), std::string("user"),
                                   true);
                return true;
            } catch (const sdbus::Error&) {
                return false;
            }
        });
        session = sdbus::createProxy(*connection, kLogin, kSessionPath);
        // The Python body that the mock runs for SetBrightness. The arguments backlight,
        // intel_backlight and 500 write 500 to sys/backlight/intel_backlight/brightness, the same
        // file the display services are pointed at below.
        const auto code = "open(\"" + sys.string() +
                          "/\" + args[0] + \"/\" + args[1] + \"/brightness\", \"w\").write(\"%d\" % args[2])";
        // The signature ssu means two strings and an unsigned 32-bit number; the empty one after
        // it means no result.
        session->callMethod("AddMethod")
            .onInterface(kMock)
            .withArguments(std::string("org.freedesktop.login1.Session"), std::string("SetBrightness"),
                           std::string("ssu"), std::string(""), code);

        // All roots lie in the temporary folder, which keeps the machine's own panels out of the
        // run. The leds folder is not created, so nothing is found there.
        platform::display::LinuxDisplayOptions options;
        options.drmRoot = sys / "drm";
        options.backlightRoot = sys / "backlight";
        options.ledsRoot = sys / "leds";
        options.followDeviceEvents = false;
        client = WexCore::WCCoreBrightnessClient::make(
            {.services = std::make_shared<platform::display::LinuxDisplayServices>(options)});
        controller = WexCore::BacklightController::make(client);
        // Activated on the main queue, where the slider changes are made later too.
        platform::dispatch::mainQueue().sync([&] { controller->activate(kPanel); });
    }

    // Counts the SetBrightness calls the mock has logged since clearCalls(). Each log entry holds
    // a time, a method name and the arguments; only the name is compared, so other calls are
    // ignored.
    std::size_t setBrightnessCalls() {
        std::vector<sdbus::Struct<std::uint64_t, std::string, std::vector<sdbus::Variant>>> calls;
        session->callMethod("GetCalls").onInterface(kMock).storeResultsTo(calls);
        std::size_t count = 0;
        for (const auto& call : calls) count += std::get<1>(call) == "SetBrightness" ? 1 : 0;
        return count;
    }
    void clearCalls() { session->callMethod("ClearCalls").onInterface(kMock); }

    // Declared first because the constructor needs it at once and everything else rests on it.
    // Reverse destruction would release controller and client before the connection, the mock and
    // the bus, and the files last.
    WexTesting::TemporaryFolder folder;
    std::unique_ptr<WexTesting::PrivateSessionBus> bus;
    std::unique_ptr<WexTesting::DBusMock> logind;
    std::unique_ptr<sdbus::IConnection> connection;
    std::unique_ptr<sdbus::IProxy> session;
    std::shared_ptr<WexCore::WCCoreBrightnessClient> client;
    std::shared_ptr<WexCore::BacklightController> controller;
};

// Built on first use and shared, so both benchmarks talk to the same mock over the same bus.
Fixture& fixture() {
    static auto* made = new Fixture();
    return *made;
}

// The level of the slider's n-th step: a sweep up and down, never twice the same in a row.
float sliderLevel(std::int64_t step) {
    // Repeats every 100 steps: step 25 gives 0.5, step 50 gives 1.0, step 75 gives 0.5 again and
    // step 100 gives 0.
    const auto phase = step % 100;
    return static_cast<float>(phase < 50 ? phase : 100 - phase) / 50.0F;
}

void BM_SliderThroughController(benchmark::State& state) {
    auto& f = fixture();
    auto main = platform::dispatch::mainQueue();
    // Drops what the log already holds, so that the counter below covers this run's changes only.
    f.clearCalls();
    std::int64_t step = 1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const float level = sliderLevel(step++);
        main.sync([&] { f.controller->setDisplayBacklight({true, level}); });
        main.sync([] {}); // the write-back's delivery: the logind call
        const auto spent = std::chrono::steady_clock::now() - start;
        // Only the two sync() calls are reported; the sleep comes after the measurement. It fills
        // the rest of the period: 2 ms spent leaves about 14.7 ms, and the min() keeps a slow step
        // from asking for a negative sleep.
        state.SetIterationTime(std::chrono::duration<double>(spent).count());
        // The slider's pace leaves the echoes time to come back, as they would.
        std::this_thread::sleep_for(kSliderPeriod - std::min<std::chrono::steady_clock::duration>(spent, kSliderPeriod));
    }
    // Lets work still waiting on the main queue finish before the calls are counted.
    main.sync([] {});
    // 180 calls for 180 changes give 1.00. A lost change lowers the figure and an echo written
    // back raises it.
    state.counters["writes_per_change"] =
        static_cast<double>(f.setBrightnessCalls()) / static_cast<double>(state.iterations());
}

void BM_BareSetBrightness(benchmark::State& state) {
    auto& f = fixture();
    std::int64_t step = 1;
    for (auto _ : state) {
        // Scaled to the fake max_brightness of 1000: level 0.5 becomes 500.
        const auto raw = static_cast<std::uint32_t>(sliderLevel(step++) * 1000);
        // Waits for the mock's reply, so a pass covers the full round trip. There is no pacing and
        // no main queue here.
        f.session->callMethod("SetBrightness")
            .onInterface("org.freedesktop.login1.Session")
            .withArguments(std::string("backlight"), std::string("intel_backlight"), raw);
    }
}

// The count is fixed because the library would otherwise choose it from the reported time, which
// leaves out the sleeps. At 60 Hz, 180 changes take about three seconds.
BENCHMARK(BM_SliderThroughController)->UseManualTime()->Iterations(180);
BENCHMARK(BM_BareSetBrightness)->Iterations(180);

} // namespace

WEXLO_BENCHMARK_MAIN([](const BenchSummary& summary) {
    summary.printRatio("slider change through the controller / bare SetBrightness", "BM_BareSetBrightness",
                       "BM_SliderThroughController");
    // Printed only if the run has this counter; a run filtered to the other benchmark leaves the
    // line out.
    if (const auto writes = summary.counter("BM_SliderThroughController", "writes_per_change"))
        std::printf("writes per slider change: %.2f\n", *writes);
})

// One imd_battery round trip against the fake usbmuxd: starting the server
// process, its lockdown session, and parsing its reply.

#include "WexIMD/Source/Interfaces/IMDResponse.hpp"
#include "WexIMD/TestSupport/FakeUsbmuxd.hpp"
#include "WexIMD/TestSupport/ServerProcess.hpp"
#include "wexlo/BuildSettings.hpp"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace WexIMD;
using namespace WexIMD::Testing;

void BM_ImdBatteryRoundTrip(benchmark::State& state) {
    const auto directory = std::filesystem::temp_directory_path() / ("wexlo-imd-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(directory / "home");
    const std::string udid = "00008030-001A2B3C4D5E6F70";
    const std::string program = std::string(wexlo::build::binaryDirectory) + "/services/server-tool/imd_battery";
    {
        FakeUsbmuxd usbmuxd(directory / "usbmuxd.sock");
        usbmuxd.addDevice(FakeDevice::iPhone(udid));
        const std::map<std::string, std::string> environment{
            {"USBMUXD_SOCKET_ADDRESS", usbmuxd.socketAddress()},
            {"HOME", (directory / "home").string()},
        };
        for (auto _ : state) {
            const auto result = ServerProcess::run(program, {"imd_battery", udid}, environment, std::chrono::seconds(30));
            const auto reply = IMDParsePropertyList(result.standardOutput);
            IMDError error;
            const auto response = reply ? IMDResponseUnwrap(*reply, &error) : std::nullopt;
            if (result.exitStatus != 0 || !response || IMDValueFind(*response, "BatteryCurrentCapacity") == nullptr) {
                state.SkipWithError("imd_battery gave no battery reply");
                break;
            }
            benchmark::DoNotOptimize(response);
        }
    }
    std::filesystem::remove_all(directory);
}
BENCHMARK(BM_ImdBatteryRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace

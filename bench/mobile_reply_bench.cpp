// Parsed device-information replies per second: a recorded imd_info reply,
// from its XML text to the mobile-device record (parse, unwrap, read).

#include "mobile-device-client/Device/MobileDevice.hpp"
#include "WexIMD/Source/Support/IMDValue.hpp"

#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string recordedReply() {
    std::ifstream stream(std::string(WEXLO_SOURCE_DIR) + "/mobile-device-client/tests/fixtures/paired-iphone-info.xml");
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

WexIMDClient::MobileDevice readDevice(const WexIMDClient::ReplyDictionary& response, WexBase::Date readAt) {
    return WexIMDClient::MobileDevice::fromDeviceInfo("00008030-001A2B3C4D5E6F70",
                                                      WexIMDClient::MobileDeviceConnectionType::USB, response, readAt);
}

void BM_ParseDeviceInformationReply(benchmark::State& state) {
    const std::string reply = recordedReply();
    const WexBase::Date readAt = WexBase::Date::now();
    for (auto _ : state) {
        const auto value = WexIMD::IMDParsePropertyList(reply);
        auto device = readDevice(WexIMDClient::unwrapIMDResponse(*value).responseOrThrow(), readAt);
        benchmark::DoNotOptimize(device);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDeviceInformationReply);

// The reading alone, from an unwrapped response.
void BM_ReadDeviceFromResponse(benchmark::State& state) {
    const auto value = WexIMD::IMDParsePropertyList(recordedReply());
    const auto response = WexIMDClient::unwrapIMDResponse(*value).responseOrThrow();
    const WexBase::Date readAt = WexBase::Date::now();
    for (auto _ : state) {
        auto device = readDevice(response, readAt);
        benchmark::DoNotOptimize(device);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadDeviceFromResponse);

} // namespace

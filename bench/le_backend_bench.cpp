// Advertisement reports decoded per second from BlueZ's PropertiesChanged
// bodies (a{sv} of variants, built in memory): the property map read into the
// device record, then the report made from it.

#include "platform/bluetooth/BluezProperties.hpp"
#include "platform/bluetooth/le/BluezReports.hpp"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

namespace bt = platform::bluetooth;
namespace le = platform::bluetooth::le;

bt::PropertyMap manufacturerChange(std::uint8_t counter) {
    const std::vector<std::uint8_t> payload{0x07, 0x19, 0x01, 0x0E, 0x20, 0x2B, 0x99, 0x8F, 0x01, 0x11, 0x00,
                                            0x05, 0xB7, 0x5A, 0x64, counter, 0xBB, 0xCC, 0x01, 0x02, 0x03};
    std::map<std::uint16_t, sdbus::Variant> data{{0x004C, sdbus::Variant(payload)}};
    return {{"ManufacturerData", sdbus::Variant(data)}, {"RSSI", sdbus::Variant(std::int16_t(-60 - counter % 20))}};
}

void BM_ReportsFromPropertiesChanged(benchmark::State& state) {
    // Alternate payloads, so that every change is a real one.
    std::vector<bt::PropertyMap> changes;
    for (std::uint8_t counter = 0; counter < 16; ++counter) changes.push_back(manufacturerChange(counter));
    bt::BluezDevice device;
    device.path = "/org/bluez/hci0/dev_5A_11_22_33_44_55";
    device.address = bt::BluetoothAddress::fromString("5A:11:22:33:44:55");
    device.addressType = bt::AddressType::random;
    const le::ScanRequest request;
    std::size_t index = 0;
    for (auto _ : state) {
        const auto changed = bt::applyDeviceProperties(device, changes[index++ % changes.size()]);
        benchmark::DoNotOptimize(changed);
        auto report = le::advertisementFrom(device, request, {});
        benchmark::DoNotOptimize(report);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReportsFromPropertiesChanged);

} // namespace

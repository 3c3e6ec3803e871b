// Feeds arbitrary manufacturer data and RSSI values to the central manager's
// discovery hook, and what it accepts to the LE central's decoder and the
// proximity conversions: nothing may read outside the input, and a
// peripheral is never both handed on and deny-listed for the same message.
//
// Input: byte 0 picks the peripheral (of 4) and the accepted types, bytes 1
// and 2 the RSSI, the rest is the manufacturer data.

#include "WexCore/Discovery/BLEScanEvent.hpp"
#include "WexCore/Discovery/ProximityConversions.hpp"
#include "WexCore/Discovery/WexCentralManager.hpp"
#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"

#include "platform/bluetooth/le/ReplayCentral.hpp"

#include <cstdlib>
#include <vector>

namespace {

namespace le = platform::bluetooth::le;

struct HookTarget {
    platform::dispatch::ManualClock clock;
    std::shared_ptr<le::ReplayCentral> backend = std::make_shared<le::ReplayCentral>(std::vector<le::ReplayLine>{}, clock);
    std::shared_ptr<WexCore::WexCentralManager> manager = WexCore::WexCentralManager::make(
        backend, {}, platform::dispatch::DispatchQueue("CentralManagerHookFuzzer"), {.clock = &clock});
    // The built-in product catalogue, as a program has it.
    const WexCore::DovezManufacturerAdvertisementParser parser{
        WexFoundation::DeviceKnowledgeManager::make(WexFoundation::DeviceKnowledgeManager::provider())};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static HookTarget target;
    if (size < 3) return 0;
    const std::uint8_t control = data[0];
    WexBase::UUID::Bytes id{};
    id[0] = control & 0x03;
    le::Advertisement report;
    report.peripheral = WexBase::UUID(id);
    report.rssi = static_cast<std::int16_t>(data[1] | (data[2] << 8));
    report.manufacturerData.assign(data + 3, data + size);

    target.manager->setEnableFindMyAdvertisements((control & 0x04) != 0);
    target.manager->setEnableOtherAdvertisementTypes((control & 0x08) != 0);
    if ((control & 0x10) != 0) target.clock.advance(std::chrono::milliseconds(700));
    target.manager->handlePeripheralDiscovered(report);

    // The decoding the LE central applies to what the hook lets through.
    const auto parsed = target.parser.parse(report.manufacturerData);
    if (const auto* record = std::get_if<WexFoundation::ppairmfg>(&parsed)) {
        const auto status = WexCore::headsetStatus(*record);
        (void)WexCore::budStates(status, record->isLeftBudPrimary());
        (void)WexCore::chargingCaseState(*record);
        static WexCore::HeadsetStatusAggregator aggregator(target.clock);
        for (const auto& battery : WexCore::makeBatteries(*record, true, true, true, (control & 0x20) != 0, false, "F",
                                                          WexCore::BatteryLevelEncoding::clearNibbles, aggregator)) {
            if (battery.level() < 0 || battery.level() > 1) std::abort();
        }
    }
    (void)WexCore::dovezAdvertisementPayloadLengths(report.manufacturerData).payloadLength();
    if (const auto decoded = WexCore::ProximityPairingAdvertisement::decode(report.manufacturerData)) {
        (void)decoded->chargingCaseRecord();
    }
    if (target.manager->denyListLength() > WexCore::WexCentralManager::denyListLimit) std::abort();
    return 0;
}

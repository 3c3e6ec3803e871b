// wexlo-le-replay [--events] FILE: plays a replay file through the replay
// backend on a virtual clock. Without --events: a scan that accepts every
// advertisement type, one JSON line per backend report. With --events: the
// file goes through the LE central (central manager, deny list, decoding) as
// the scanner would see it, one JSON line per scan event. Exit status 2 for a
// bad file or usage.

#include "WexCore/Discovery/CoreBluetoothBLECentral.hpp"
#include "WexCore/Discovery/PairingIdentitiesManager.hpp"
#include "WexCore/Discovery/ProximityConversions.hpp"

#include "platform/bluetooth/le/ReplayCentral.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>
#include <string_view>

namespace le = platform::bluetooth::le;
using nlohmann::ordered_json;

namespace {

void printLine(const ordered_json& line) {
    std::cout << line.dump(-1, ' ', false, ordered_json::error_handler_t::replace) << "\n";
}

double secondsSince(platform::dispatch::Clock::TimePoint origin, platform::dispatch::Clock::TimePoint time) {
    return std::chrono::duration<double>(time - origin).count();
}

int printReports(std::vector<le::ReplayLine> lines) {
    platform::dispatch::ManualClock clock;
    const auto origin = clock.now();
    le::ReplayCentral replay(std::move(lines), clock);
    auto reports = replay.observeAdvertisements([origin](const le::Advertisement& report) {
        ordered_json line;
        line["t"] = secondsSince(origin, report.receivedAt);
        line["peripheral"] = report.peripheral.uuidString();
        line["address"] = report.address.string();
        line["type"] = platform::bluetooth::rawValue(report.addressType);
        line["rssi"] = report.rssi;
        line["mfg"] = le::hexString(report.manufacturerData);
        if (report.name) line["name"] = *report.name;
        printLine(line);
    });
    replay.start({.acceptFindMy = true, .acceptOtherTypes = true});
    replay.playToEnd(clock);
    return 0;
}

ordered_json eventLine(double t, const WexCore::BLEScanEvent& event, WexCore::HeadsetStatusAggregator& aggregator) {
    using E = WexCore::BLEScanEvent;
    ordered_json line;
    line["t"] = t;
    line["event"] = event.caseName();
    if (const auto* started = std::get_if<E::ScanStarted>(&event.value)) {
        line["parameters"] = started->parameters.description();
    } else if (const auto* pairing = std::get_if<E::ProximityPairingData>(&event.value)) {
        const auto& advertisement = pairing->advertisement;
        line["peripheral"] = pairing->peripheral.identifier.uuidString();
        line["rssi"] = pairing->rawRSSI;
        line["pid"] = advertisement.pid();
        line["status"] = WexCore::headsetStatus(advertisement).debugDescription();
        const auto payload = WexCore::dovezAdvertisementPayloadLengths(pairing->mfg).payloadLength();
        // Levels from the clear bytes, as if the headset had a charging case.
        ordered_json batteries = ordered_json::array();
        for (const auto& battery :
             WexCore::makeBatteries(advertisement, payload >= 11, payload >= 12, payload >= 13, true, false,
                                    pairing->peripheral.identifier.uuidString(), WexCore::BatteryLevelEncoding::clearNibbles,
                                    aggregator)) {
            batteries.push_back({{"position", std::string(WexFoundation::description(battery.position()))},
                                 {"level", battery.level()},
                                 {"charging", battery.isCharging()}});
        }
        line["batteries"] = batteries;
        line["mfg"] = le::hexString(pairing->mfg);
    } else if (const auto* smartCase = std::get_if<E::ChargingCaseFindMy>(&event.value)) {
        line["case"] = smartCase->chargingCase.description();
    } else if (const auto* peers = std::get_if<E::FindMyPeers>(&event.value)) {
        line["peers"] = peers->peers.size();
    } else if (const auto* other = std::get_if<E::DovezAdvertisement>(&event.value)) {
        line["peripheral"] = other->peripheralID.uuidString();
        line["rssi"] = other->rssi;
        line["mfg"] = le::hexString(other->mfgData);
    }
    return line;
}

int printEvents(std::vector<le::ReplayLine> lines) {
    platform::dispatch::ManualClock clock;
    const auto origin = clock.now();
    auto replay = std::make_shared<le::ReplayCentral>(std::move(lines), clock);
    // The replay's paired devices answer identity requests.
    std::shared_ptr<platform::bluetooth::PairedDeviceDirectory> directory(replay, &replay->directory());
    auto identities = WexCore::PairingIdentitiesManager::make(nullptr, {.directory = directory, .clock = &clock});
    auto central = WexCore::CoreBluetoothBLECentral::make(identities, replay, {.clock = &clock, .lowPowerMode = false});
    WexCore::HeadsetStatusAggregator aggregator(clock);
    auto events = central->scan();
    const auto flush = [&] {
        central->waitForQueuedWork();
        while (auto event = events.tryNext()) {
            printLine(eventLine(secondsSince(origin, clock.now()), *event, aggregator));
        }
    };
    flush();
    replay->begin();
    flush();
    while (const auto next = replay->nextLineTime()) {
        clock.advance(*next - clock.now());
        flush();
    }
    central->stopScan();
    flush();
    identities->invalidate();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool events = argc == 3 && std::string_view(argv[1]) == "--events";
    if (argc != 2 && !events) {
        std::cerr << "usage: wexlo-le-replay [--events] FILE\n";
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ifstream file(path);
    if (!file) {
        std::cerr << "wexlo-le-replay: cannot open " << path << "\n";
        return 2;
    }
    try {
        auto lines = le::parseReplay(file, path);
        return events ? printEvents(std::move(lines)) : printReports(std::move(lines));
    } catch (const le::ReplayFormatError& error) {
        std::cerr << "wexlo-le-replay: " << error.errorDescription() << "\n";
        return 2;
    }
}

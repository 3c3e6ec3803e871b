// wexlo-le-replay FILE: plays a replay file through the replay backend on a
// virtual clock, with a scan that accepts every advertisement type, and
// prints one JSON line per report. Exit status 2 for a bad file.

#include "platform/bluetooth/le/ReplayCentral.hpp"

#include <nlohmann/json.hpp>

#include <chrono>
#include <fstream>
#include <iostream>

namespace le = platform::bluetooth::le;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: wexlo-le-replay FILE\n";
        return 2;
    }
    std::ifstream file(argv[1]);
    if (!file) {
        std::cerr << "wexlo-le-replay: cannot open " << argv[1] << "\n";
        return 2;
    }
    try {
        platform::dispatch::ManualClock clock;
        const auto origin = clock.now();
        le::ReplayCentral replay(le::parseReplay(file, argv[1]), clock);
        auto reports = replay.observeAdvertisements([origin](const le::Advertisement& report) {
            nlohmann::ordered_json line;
            line["t"] = std::chrono::duration<double>(report.receivedAt - origin).count();
            line["peripheral"] = report.peripheral.uuidString();
            line["address"] = report.address.string();
            line["type"] = platform::bluetooth::rawValue(report.addressType);
            line["rssi"] = report.rssi;
            line["mfg"] = le::hexString(report.manufacturerData);
            if (report.name) line["name"] = *report.name;
            std::cout << line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
        });
        replay.start({.acceptFindMy = true, .acceptOtherTypes = true});
        replay.playToEnd(clock);
    } catch (const le::ReplayFormatError& error) {
        std::cerr << "wexlo-le-replay: " << error.errorDescription() << "\n";
        return 2;
    }
    return 0;
}

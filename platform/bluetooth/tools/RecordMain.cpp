// wexlo-le-record [SECONDS]: scans with the BlueZ backend for SECONDS (30 by
// default) and writes what it sees as a replay file on standard output, with
// every address replaced by a random one. Exit status 1 without a system bus.

#include "platform/bluetooth/tools/RecordRuntime.hpp"

#include <charconv>
#include <cstring>
#include <iostream>
#include <thread>

namespace bt = platform::bluetooth;

int main(int argc, char** argv) {
    int seconds = 30;
    if (argc > 2 || (argc == 2 && (std::from_chars(argv[1], argv[1] + std::strlen(argv[1]), seconds).ec != std::errc() ||
                                   seconds <= 0))) {
        std::cerr << "usage: wexlo-le-record [SECONDS]\n";
        return 2;
    }
    try {
        bt::le::RecordRuntime runtime({.output = std::cout});
        runtime.start();
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        runtime.stop();
    } catch (const bt::BluetoothError& error) {
        std::cerr << "wexlo-le-record: " << error.errorDescription() << "\n";
        return 1;
    }
    return 0;
}

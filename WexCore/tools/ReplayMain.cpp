// wexlo-le-replay [--events | --scanner | --feed] FILE: plays a replay file through
// the replay backend on a virtual clock. Without an option: a scan that
// accepts every advertisement type, one JSON line per backend report. With
// --events: the file goes through the LE central (central manager, deny list,
// decoding) as the scanner would see it, one JSON line per scan event. With
// --scanner: through the LE central and the device scanner, one JSON line per
// found, changed or lost report, the device in its keyed JSON form; the clock
// runs on for two loss time-outs after the last line, so that silent headsets
// are reported lost. With --feed: the same road into the headset device feed
// (no classic service), one JSON line per feed event: "found" with its
// source, "changed" with the previous device and the changes, "lost". Exit
// status 2 for a bad file or usage. Its runtime (ReplayToolRuntime) builds
// what the chosen road needs.

#include "WexCore/tools/ReplayToolRuntime.hpp"

#include <fstream>
#include <iostream>
#include <string_view>

namespace le = platform::bluetooth::le;

int main(int argc, char** argv) {
    using Output = WexCore::ReplayToolRuntime::Output;
    const std::string_view option = argc == 3 ? std::string_view(argv[1]) : std::string_view();
    std::optional<Output> output;
    if (argc == 2) output = Output::reports;
    else if (option == "--events") output = Output::events;
    else if (option == "--scanner") output = Output::scannerReports;
    else if (option == "--feed") output = Output::feedEvents;
    if (!output) {
        std::cerr << "usage: wexlo-le-replay [--events | --scanner | --feed] FILE\n";
        return 2;
    }
    const char* path = argv[argc - 1];
    std::ifstream file(path);
    if (!file) {
        std::cerr << "wexlo-le-replay: cannot open " << path << "\n";
        return 2;
    }
    std::vector<le::ReplayLine> lines;
    try {
        lines = le::parseReplay(file, path);
    } catch (const le::ReplayFormatError& error) {
        std::cerr << "wexlo-le-replay: " << error.errorDescription() << "\n";
        return 2;
    }
    WexCore::ReplayToolRuntime runtime({.output = *output, .lines = std::move(lines)});
    const int status = runtime.run();
    runtime.stop();
    return status;
}

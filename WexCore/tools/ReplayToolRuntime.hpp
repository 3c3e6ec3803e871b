#pragma once

// What wexlo-le-replay runs, built from its Options and owned here: the
// device knowledge (handed to the LE road and the feed's conversion, and
// installed as the process's), then, for the run, the road the output
// asks for over the replay backend on a virtual clock (the backend alone;
// with the pairing identities and the LE central; with the device scanner
// too; or the headset feed, with no classic service).
//
// GUARANTEES
// - run() plays the file to its end and prints one JSON line per report on
//   standard output; its road ends, backend last, before it returns. Once.
// - stop() (and the destructor) takes the knowledge down with its
//   installation; later calls do nothing.
//
//   WexCore::ReplayToolRuntime runtime({.output = Output::feedEvents, .lines = std::move(lines)});
//   const int status = runtime.run();
//   runtime.stop();

#include "WexFoundation/Knowledge/DeviceKnowledgeManager.hpp"
#include "platform/bluetooth/le/ReplayCentral.hpp"
#include "WexFoundation/Concurrency/RuntimeThreads.hpp"

#include <memory>
#include <optional>
#include <vector>

namespace WexCore {

class ReplayToolRuntime {
public:
    enum class Output {
        // One line per backend report (every advertisement type).
        reports,
        // One line per scan event of the LE central.
        events,
        // One line per found, changed or lost report of the device scanner.
        scannerReports,
        // One line per headset feed event.
        feedEvents,
    };

    struct Options {
        Output output = Output::reports;
        std::vector<platform::bluetooth::le::ReplayLine> lines;
    };

    explicit ReplayToolRuntime(Options options);
    ~ReplayToolRuntime();
    ReplayToolRuntime(const ReplayToolRuntime&) = delete;
    ReplayToolRuntime& operator=(const ReplayToolRuntime&) = delete;

    // The exit status.
    int run();
    void stop();

private:
    template <class T>
    using Installation = typename WexBase::SharedInstance<T>::ScopedOverride;

    // Made first, stopped last: the threads the services share, the task pool among them.
    WexFoundation::RuntimeThreads threads_;
    const Output output_;
    std::vector<platform::bluetooth::le::ReplayLine> lines_;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    std::optional<Installation<WexFoundation::DeviceKnowledgeManager>> installedKnowledge_;
};

} // namespace WexCore

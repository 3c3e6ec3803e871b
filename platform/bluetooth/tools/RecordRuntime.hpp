#pragma once

// What wexlo-le-record runs, built in this order and owned here: the BlueZ
// object manager on the system bus (its bus loop), the LE central over it,
// the user's notify center, the paired-device directory (which posts the
// pairing notification there), and the recorder writing what the central and
// the directory report to the output.
//
// GUARANTEES
// - The constructor throws BluetoothError without a system bus.
// - start() scans for every advertisement type. stop() (and the destructor)
//   stops the scan first, then lets the recorder, the directory, the notify
//   center, the central and the object manager go in reverse order; nothing reports to the output
//   after it. Later calls do nothing.
//
//   RecordRuntime runtime({.output = std::cout});
//   runtime.start();
//   std::this_thread::sleep_for(seconds);
//   runtime.stop();

#include "platform/bluetooth/BluezPairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/BluezCentral.hpp"
#include "platform/bluetooth/le/ReplayRecorder.hpp"
#include "platform/notify/NotifyCenter.hpp"
#include "platform/dispatch/ProcessThreads.hpp"

#include <memory>
#include <ostream>

namespace platform::bluetooth::le {

class RecordRuntime {
public:
    struct Options {
        std::ostream& output;
    };

    explicit RecordRuntime(Options options);
    ~RecordRuntime();
    RecordRuntime(const RecordRuntime&) = delete;
    RecordRuntime& operator=(const RecordRuntime&) = delete;

    void start();
    void stop();

private:
    // Made first, stopped last: the threads the services share.
    platform::dispatch::ProcessThreads threads_;
    std::shared_ptr<BluezObjectManager> bluez_;
    std::shared_ptr<BluezCentral> central_;
    std::shared_ptr<notify::NotifyCenter> notifications_;
    std::unique_ptr<BluezPairedDeviceDirectory> directory_;
    std::unique_ptr<ReplayRecorder> recorder_;
};

} // namespace platform::bluetooth::le

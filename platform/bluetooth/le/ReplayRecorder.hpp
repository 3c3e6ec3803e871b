#pragma once

// Writes what a Central and a paired-device directory report as a replay file
// (see ReplayFormat.hpp), so that a scene from real hardware becomes a test
// fixture. Every address is replaced by a random one, the same address always
// by the same replacement within one recording (a random address keeps its
// two type bits). Refreshes are left out: they repeat an advertisement.
//
// Times are seconds since the recorder was made, on the clock the central's
// reports use; lines never go back in time. Lines are written and flushed as
// they come, from whichever thread reports them.
//
//   ReplayRecorder recorder(*central, &directory, std::cout, Clock::boottime());

#include "platform/bluetooth/PairedDeviceDirectory.hpp"
#include "platform/bluetooth/le/Central.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>
#include <memory>
#include <ostream>
#include <random>

namespace platform::bluetooth::le {

class ReplayRecorder {
public:
    // directory may be null. central, directory, out and clock must outlive
    // the recorder.
    ReplayRecorder(Central& central, PairedDeviceDirectory* directory, std::ostream& out,
                   platform::dispatch::Clock& clock);
    ~ReplayRecorder();

    ReplayRecorder(const ReplayRecorder&) = delete;
    ReplayRecorder& operator=(const ReplayRecorder&) = delete;

private:
    double secondsAt(platform::dispatch::Clock::TimePoint time);
    BluetoothAddress anonymised(const BluetoothAddress& address);
    void write(double t, const auto& event);
    void recordPairedSet();

    PairedDeviceDirectory* directory_;
    std::ostream& out_;
    platform::dispatch::Clock clock_;
    const platform::dispatch::Clock::TimePoint origin_;

    WexBase::UnfairLock lock_; // also orders the lines written to out_
    double last_ WEX_GUARDED_BY(lock_) = 0;
    std::mt19937_64 random_ WEX_GUARDED_BY(lock_);
    std::map<BluetoothAddress, BluetoothAddress> replacements_ WEX_GUARDED_BY(lock_);
    std::map<BluetoothAddress, PairedDevice> paired_ WEX_GUARDED_BY(lock_);
    std::vector<WexBase::Cancellable> tokens_;
};

} // namespace platform::bluetooth::le

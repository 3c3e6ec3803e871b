#pragma once

// The classic service's device list in its wire form, re-encoding only the
// records that changed since the last list: a list fetched again unchanged
// costs a comparison and a copy per record instead of a full encoding. The
// result is always exactly wire::devices(records). Thread-safe.
//
//   EncodedDeviceList encoded;
//   reply({encoded.encode(records)});

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "platform/xpc/XPCObject.hpp"

#include "WexBase/UnfairLock.hpp"

#include <utility>
#include <vector>

namespace WexClassic::wire {

class EncodedDeviceList {
public:
    platform::xpc::XPCObject encode(const std::vector<BluetoothClassicDeviceData>& records);

private:
    WexBase::UnfairLock lock_;
    // The last list's records, each beside its encoding, in order.
    std::vector<std::pair<BluetoothClassicDeviceData, platform::xpc::XPCObject>> last_ WEX_GUARDED_BY(lock_);
};

} // namespace WexClassic::wire

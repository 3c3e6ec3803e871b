#pragma once

// The classic service's device list in its wire form, and the list read back
// from it, each converting only the records that changed since the last
// list: a list fetched again unchanged costs a comparison and a copy per
// record instead of a full encoding or decoding. The results are always
// exactly wire::devices() of what they are given. Thread-safe.
//
//   EncodedDeviceList encoded;                 // in the service
//   reply({encoded.encode(records)});
//   DecodedDeviceList decoded;                 // in the client
//   const auto records = decoded.decode(reply.front());   // throws as wire::devices()

#include "WexClassic/Protocols/ConvertedList.hpp"
#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"
#include "platform/xpc/XPCObject.hpp"

#include <vector>

namespace WexClassic::wire {

class EncodedDeviceList {
public:
    platform::xpc::XPCObject encode(const std::vector<BluetoothClassicDeviceData>& records);

private:
    ConvertedList<BluetoothClassicDeviceData, platform::xpc::XPCObject> list_;
};

class DecodedDeviceList {
public:
    std::vector<BluetoothClassicDeviceData> decode(const platform::xpc::XPCObject& object);

private:
    ConvertedList<platform::xpc::XPCObject, BluetoothClassicDeviceData> list_;
};

} // namespace WexClassic::wire

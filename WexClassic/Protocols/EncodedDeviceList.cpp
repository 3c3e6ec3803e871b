#include "WexClassic/Protocols/EncodedDeviceList.hpp"

#include "WexClassic/Protocols/ClassicWire.hpp"

namespace WexClassic::wire {

platform::xpc::XPCObject EncodedDeviceList::encode(const std::vector<BluetoothClassicDeviceData>& records) {
    return XPCObject::array(list_.convert(records, [](const BluetoothClassicDeviceData& record) { return device(record); }));
}

std::vector<BluetoothClassicDeviceData> DecodedDeviceList::decode(const platform::xpc::XPCObject& object) {
    const auto* elements = object.arrayElements();
    if (!elements) throwInvalidArguments("an array of classic device records");
    return list_.convert(*elements, [](const XPCObject& element) { return device(element); });
}

} // namespace WexClassic::wire

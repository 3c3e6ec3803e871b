#include "WexClassic/Protocols/EncodedDeviceList.hpp"

#include "WexClassic/Protocols/ClassicWire.hpp"

namespace WexClassic::wire {

platform::xpc::XPCObject EncodedDeviceList::encode(const std::vector<BluetoothClassicDeviceData>& records) {
    WexBase::UnfairLockGuard guard(lock_);
    // Records keep their places in a list that has not changed shape.
    std::vector<std::pair<BluetoothClassicDeviceData, XPCObject>> current;
    current.reserve(records.size());
    XPCObject::Array elements;
    elements.reserve(records.size());
    for (std::size_t index = 0; index < records.size(); ++index) {
        const auto& record = records[index];
        if (index < last_.size() && last_[index].first == record) {
            current.push_back(std::move(last_[index]));
        } else {
            current.emplace_back(record, device(record));
        }
        elements.push_back(current.back().second);
    }
    last_ = std::move(current);
    return XPCObject::array(std::move(elements));
}

} // namespace WexClassic::wire

/*
 * Writes the view model as its device under one key and rebuilds it from that key, which both
 * functions must share.
 */
#include "WexUI/DeviceActions/DeviceViewModel.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexUI {

void DeviceViewModel::encode(WexFoundation::Coding::KeyedEncoder& encoder) const { encoder.encode("device", device_); }

DeviceViewModel DeviceViewModel::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return DeviceViewModel(decoder.decode<WexFoundation::Device>("device"));
}

} // namespace WexUI

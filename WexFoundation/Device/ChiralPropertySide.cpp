#include "WexFoundation/Device/ChiralPropertySide.hpp"

namespace WexFoundation {

namespace {

// The device-part texts "DEVICE_PART_LEFT" and "DEVICE_PART_RIGHT" of the
// localized-strings table, in English until that table's accessors
// (loc_DevicePartLeft, loc_DevicePartRight) are wired in here.
std::string devicePartText(ChiralPropertySide side) {
    return side == ChiralPropertySide::left ? "Left" : "Right";
}

} // namespace

std::string localizedTitle(ChiralPropertySide side) { return devicePartText(side); }

} // namespace WexFoundation

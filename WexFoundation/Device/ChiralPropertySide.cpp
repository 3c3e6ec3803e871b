#include "WexFoundation/Device/ChiralPropertySide.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace WexFoundation {

std::string localizedTitle(ChiralPropertySide side) {
    return side == ChiralPropertySide::left ? LocalizedStrings::loc_DevicePartLeft()
                                            : LocalizedStrings::loc_DevicePartRight();
}

} // namespace WexFoundation

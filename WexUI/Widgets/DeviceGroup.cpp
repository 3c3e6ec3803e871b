/*
 * Builds the placeholder group once, on first use, and shares it.
 */
#include "WexUI/Widgets/DeviceGroup.hpp"

namespace WexUI {

const DeviceGroup& DeviceGroup::placeholder() {
    static const DeviceGroup group{"Computer", {DeviceListViewModel::placeholderHostMac()}};
    return group;
}

} // namespace WexUI

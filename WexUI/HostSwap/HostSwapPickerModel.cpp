/*
 * Makes the picker's display texts from the current field values: a computer's title from its
 * reachability, a transfer's text from its state.
 */
#include "WexUI/HostSwap/HostSwapPickerModel.hpp"

#include "WexFoundation/Localization/FormatString.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace WexUI {

using Strings = WexFoundation::LocalizedStrings;

std::string HostSwapPickerComputer::title() const {
    switch (reachability) {
    case Reachability::connected:
        return name;
    case Reachability::sleeping:
        return WexFoundation::FormatString::format(Strings::loc_HSTransferDeviceSleepingMenuItemFormat(), name);
    case Reachability::notConnected:
        return WexFoundation::FormatString::format(Strings::loc_HSTransferDeviceNotConnectedMenuItemFormat(), name);
    }
    // Every enumerator returns above; this covers a value outside the enum, which shows the bare
    // name.
    return name;
}

std::string HostSwapPickerTransferUpdate::text() const {
    return state.localizedDescription(peripheralName, otherComputerName, false);
}

} // namespace WexUI

/*
 * Builds the device kinds the chooser offers, joining each kind to its icon name and two localized
 * texts. Each accessor returns a reference to a function-local static, which C++ initialises once
 * even when threads race. The list calls the four accessors, so asking for it first builds those
 * values too.
 */
#include "Wexlo/DeviceEnrollment/DeviceEnrollmentType.hpp"

#include "Wexlo/Localization/WexloStrings.hpp"

namespace Wexlo {

using WexFoundation::DeviceKind;

namespace {

// The same kind fills both id and kind, so the two fields agree in each value made here.
DeviceEnrollmentType make(DeviceKind kind, std::string listItemTitle, std::string pairingStepTitle) {
    return {kind, kind, systemImage(kind), std::move(listItemTitle), std::move(pairingStepTitle)};
}

} // namespace

std::string systemImage(DeviceKind kind) {
    switch (kind) {
    case DeviceKind::headset: return "audio-headphones";
    case DeviceKind::mobile: return "phone";
    case DeviceKind::accessory: return "input-mouse";
    case DeviceKind::host:
    case DeviceKind::mac: return "computer";
    }
    // Reached only by a number cast to DeviceKind that no case names. Without a default label,
    // compilers can warn when an enumerator is added.
    return "computer";
}

const DeviceEnrollmentType& DeviceEnrollmentType::firstPartyHeadset() {
    static const auto value = make(DeviceKind::headset, WexloStrings::loc_DeviceEnrollmentTypeFirstPartyHeadsetListItemTitle(),
                                   WexloStrings::loc_DeviceEnrollmentTypeFirstPartyHeadsetPairingStepTitle());
    return value;
}

const DeviceEnrollmentType& DeviceEnrollmentType::mobile() {
    static const auto value = make(DeviceKind::mobile, WexloStrings::loc_DeviceEnrollmentTypeMobileListItemTitle(),
                                   WexloStrings::loc_DeviceEnrollmentTypeMobilePairingStepTitle());
    return value;
}

const DeviceEnrollmentType& DeviceEnrollmentType::mac() {
    static const auto value = make(DeviceKind::mac, WexloStrings::loc_DeviceEnrollmentTypeMacListItemTitle(),
                                   WexloStrings::loc_DeviceEnrollmentTypeMacPairingStepTitle());
    return value;
}

const DeviceEnrollmentType& DeviceEnrollmentType::accessory() {
    static const auto value = make(DeviceKind::accessory, WexloStrings::loc_DeviceEnrollmentTypeAccessoryListItemTitle(),
                                   WexloStrings::loc_DeviceEnrollmentTypeAccessoryPairingStepTitle());
    return value;
}

const std::vector<DeviceEnrollmentType>& DeviceEnrollmentType::all() {
    // Order matters: the screen's chooseType(index) indexes this list, so 1 is mobile and 3 is
    // accessory. The elements are copies, so compare them by value, not by address.
    static const std::vector<DeviceEnrollmentType> values{firstPartyHeadset(), mobile(), mac(), accessory()};
    return values;
}

} // namespace Wexlo

#pragma once

// One of the four kinds of device the enrollment window adds: its kind, the
// theme icon of its row and its two texts.
//
// GUARANTEES
// - The four shared values are built once, on first use, with the texts of
//   the locale in force then; a value keeps them for the life of the process.
// - all() lists them in chooser order: headset, mobile, Mac, accessory. No
//   value adds `host`.

#include "WexFoundation/Device/DeviceKind.hpp"

#include <string>
#include <vector>

namespace Wexlo {

struct DeviceEnrollmentType {
    WexFoundation::DeviceKind id = WexFoundation::DeviceKind::headset;
    WexFoundation::DeviceKind kind = WexFoundation::DeviceKind::headset;
    std::string systemImage{};
    std::string listItemTitle{};
    std::string pairingStepTitle{};

    friend bool operator==(const DeviceEnrollmentType&, const DeviceEnrollmentType&) = default;

    static const DeviceEnrollmentType& firstPartyHeadset();
    static const DeviceEnrollmentType& mobile();
    static const DeviceEnrollmentType& mac();
    static const DeviceEnrollmentType& accessory();
    static const std::vector<DeviceEnrollmentType>& all();
};

// The freedesktop theme icon shown for a kind of device.
std::string systemImage(WexFoundation::DeviceKind kind);

} // namespace Wexlo

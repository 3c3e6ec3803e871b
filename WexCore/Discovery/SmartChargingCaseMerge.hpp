#pragma once

// Merging what a separately advertised smart charging case reports into its
// headset's record.

#include "WexFoundation/Device/ChargingCase.hpp"
#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Device/SmartChargingCase.hpp"

namespace WexCore {

// Sets the device's smart charging case and case battery, its charging-case
// state when no bud is in the case, and the bud batteries the case reports:
// both with forceBudBatteries; with the lid closed and buds inside, each bud
// not in the ear; otherwise each bud without a battery of its own that is not
// in the ear. The case's primary bud is the right bud, the secondary the
// left; a bud level of 0 is never copied.
void mergeSmartChargingCase(WexFoundation::Device& device, const WexFoundation::SmartChargingCase& smartCase,
                            bool forceBudBatteries);

// The charging-case state a smart case stands for: version 1, LED on, the
// case's lid, the LED colour of its levels (falling back to the device's
// batteries, then to full).
WexFoundation::ChargingCase chargingCase(const WexFoundation::SmartChargingCase& smartCase,
                                         const WexFoundation::Device* device);

} // namespace WexCore

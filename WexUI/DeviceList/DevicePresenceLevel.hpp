#pragma once

// How present a device is, as its own record shows it: remembered (known,
// such as a registry record made into a device, with no batteries, no
// connection and no distance), or live (heard from now: batteries, a
// connection to this computer or a distance). Levels are ordered: a live
// device is also remembered.

#include "WexFoundation/Device/Device.hpp"

namespace WexUI {

enum class DevicePresenceLevel { remembered, live };

DevicePresenceLevel presenceLevel(const WexFoundation::Device& device);

} // namespace WexUI

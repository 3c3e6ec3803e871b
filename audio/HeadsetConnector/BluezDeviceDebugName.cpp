#include "audio/HeadsetConnector/BluezDeviceDebugName.hpp"

namespace WexAudio {

std::string debugName(const platform::bluetooth::BluezDevice& device) {
    // BlueZ's alias is the name the user sees (the remote name unless renamed).
    const auto& name = device.alias ? device.alias : device.name;
    if (!device.address) return name ? *name : "<no name>";
    const std::string address = device.address->string();
    return name ? *name + " (" + address + ")" : address;
}

} // namespace WexAudio

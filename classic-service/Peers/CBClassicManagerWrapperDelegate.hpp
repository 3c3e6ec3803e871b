#pragma once

// What the peer wrapper tells its owner, on the owner's queue, each with the
// record of the peer concerned.

#include "WexClassic/Records/BluetoothClassicDeviceData.hpp"

namespace ClassicPeerAgent {

class CBClassicManagerWrapperDelegate {
public:
    virtual ~CBClassicManagerWrapperDelegate() = default;
    virtual void classicDeviceConnected(const WexClassic::BluetoothClassicDeviceData& device) = 0;
    virtual void classicDeviceDisconnected(const WexClassic::BluetoothClassicDeviceData& device) = 0;
    virtual void classicDevicePaired(const WexClassic::BluetoothClassicDeviceData& device) = 0;
    virtual void classicDeviceUnpaired(const WexClassic::BluetoothClassicDeviceData& device) = 0;
    virtual void classicDeviceAttributesChanged(const WexClassic::BluetoothClassicDeviceData& device) = 0;
};

} // namespace ClassicPeerAgent

#pragma once

// The classic client (BluetoothClassicClient) as the discovery road's
// ClassicDeviceClient, which ClassicDevicePairingObserver and the pairing
// identities are given to know its devices:
//
//   auto pairingClient = WexCore::makeClassicDeviceClient(classic);

#include "WexCore/Discovery/ClassicDeviceClient.hpp"
#include "WexCore/Feeds/BluetoothClassicDeviceScannerClient.hpp"

#include <memory>

namespace WexCore {

// An adapter over the client: its events and its device cache by identifier.
std::shared_ptr<ClassicDeviceClient> makeClassicDeviceClient(std::shared_ptr<WexClassic::BluetoothClassicClient> client);

} // namespace WexCore

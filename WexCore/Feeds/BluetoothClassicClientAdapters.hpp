#pragma once

// The classic client (BluetoothClassicClient) as the discovery road's
// ClassicDeviceClient. A process that runs the classic client installs it
// once at start-up, so ClassicDevicePairingObserver (and the pairing
// identities) know its devices:
//
//   WexCore::installSharedClassicDeviceClient();

#include "WexCore/Discovery/ClassicDeviceClient.hpp"
#include "WexCore/Feeds/BluetoothClassicDeviceScannerClient.hpp"

#include <memory>

namespace WexCore {

// An adapter over the client: its events and its device cache by identifier.
std::shared_ptr<ClassicDeviceClient> makeClassicDeviceClient(std::shared_ptr<WexClassic::BluetoothClassicClient> client);
// ClassicDeviceClient::sharedInstance().replace() with an adapter over the shared client.
void installSharedClassicDeviceClient();

} // namespace WexCore

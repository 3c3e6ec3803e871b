#pragma once

// What a device record can answer only through the classic client: the
// matching classic device, whether this computer has a data connection to a
// headset and may disconnect it, which listening modes it offers, and reading
// and changing the active mode.
//
// Every call looks the classic device up afresh by the record's address in
// the client's cache (never asking the service), so a headset that connected
// between two calls is seen by the second. Nothing is cached here; any thread
// may call. The two listening-mode operations block while the client talks to
// the classic service: call them off the main queue.
//
// Log lines go to "<vendor>.WexCore", category "Device+Classic".
//
//   DeviceClassicExtensions classic;                        // the shared client and knowledge
//   if (classic.hasDataConnectionToHost(device)) classic.setActiveListeningMode(device, ListeningMode::adaptive);

#include "WexClassic/Device/BluetoothClassicDevice.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"

#include "WexBase/Error.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexClassic {
class BluetoothClassicClient;
}
namespace WexFoundation {
class DeviceKnowledgeManager;
struct Device;
} // namespace WexFoundation

namespace WexCore {

// The failure of setActiveListeningMode() that the classic client did not
// report itself.
class HeadsetOperationError : public WexBase::Error {
public:
    using WexBase::Error::Error;

    // "Couldn't find classic device for the specified device"
    static HeadsetOperationError classicDeviceNotFound();
    // "Classic device is not connected"
    static HeadsetOperationError classicDeviceNotConnected();
};

class DeviceClassicExtensions {
public:
    // Over the classic client, which must outlive it, and the knowledge (non-null).
    DeviceClassicExtensions(WexClassic::BluetoothClassicClient& classicClient,
                            std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge);

    // The classic device the client knows under the record's address.
    std::optional<WexClassic::BluetoothClassicDevice> classicDevice(const WexFoundation::Device& device) const;
    // Its isConnected; false (with an error line) when the client knows none.
    bool hasDataConnectionToHost(const WexFoundation::Device& device) const;
    // The same answer as hasDataConnectionToHost().
    bool canChangeListeningMode(const WexFoundation::Device& device) const;
    // The connected headset's mode as the service reports it (else the
    // classic device's cached one); the record's own mode, else normal, when
    // the classic device is unknown or not connected. Blocks; never throws.
    WexFoundation::ListeningMode fetchActiveListeningMode(const WexFoundation::Device& device) const;
    // Has the connected headset change its mode. Blocks. Throws
    // HeadsetOperationError when the classic device is unknown or not
    // connected, and the client's own error unchanged.
    void setActiveListeningMode(const WexFoundation::Device& device, WexFoundation::ListeningMode mode) const;
    // The connected classic device's canDisconnect; false otherwise.
    bool canDisconnect(const WexFoundation::Device& device) const;
    // Nothing for a record that is no headset. From the classic device's
    // feature bits when it reports them (normal and noise cancellation with
    // ANC, transparency with its bit, adaptive when definitely supported),
    // else the catalogue's list in its order, else nothing.
    std::vector<WexFoundation::ListeningMode> supportedListeningModes(const WexFoundation::Device& device) const;
    // The catalogue lists adaptive and the classic device's extended
    // features hold it.
    bool definitelySupportsAdaptiveMode(const WexFoundation::Device& device) const;

private:
    WexClassic::BluetoothClassicClient& client_;
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
};

// "Left in ear", "Right in ear", "Left in case", "Right in case", those that
// hold, joined by ", "; empty when no bud is in either.
std::string budStateDescription(const WexFoundation::Device& device);

} // namespace WexCore

#pragma once

// Reads the Bluetooth hardware report (JSON) into device profiles.
//
// The root object's "SPBluetoothDataType" is a list whose first element (the
// controller) holds the device lists: "devices_list" when it is a list of
// objects, else "device_connected" then "device_not_connected". Each object
// of a list maps device names to device dictionaries; a value that is not an
// object of texts only is skipped, and so is a dictionary that
// BluetoothDeviceProfile::withReport refuses (a bad address, an identifier
// over 16 bits, a missing key). The rest of the report is still read.
//
// decode() throws WexBase::ValueFormatError for text that is not JSON and a
// CodableError (NSCocoaErrorDomain, 3840) for a root that is not an object, a
// missing or empty "SPBluetoothDataType", or no usable device list.
//
//   SPBluetoothDataTypeDecoder decoder(knowledge);
//   for (const auto& profile : decoder.decode(report)) ...

#include "WexClassic/Records/BluetoothDeviceProfile.hpp"
#include "platform/log/Logger.hpp"

#include "WexBase/Data.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace WexFoundation {
class DeviceKnowledgeManager;
}

namespace ClassicPeerAgent {

// NSPropertyListReadCorruptError.
inline constexpr std::int64_t propertyListReadCorruptError = 3840;

class SPBluetoothDataTypeDecoder {
public:
    // The model names come from `knowledge`'s headset catalogue.
    explicit SPBluetoothDataTypeDecoder(std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge);

    std::vector<WexClassic::BluetoothDeviceProfile> decode(const WexBase::Data& data) const;

private:
    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    platform::log::Logger logger_;
};

} // namespace ClassicPeerAgent

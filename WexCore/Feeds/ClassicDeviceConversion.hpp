#pragma once

// Turns a classic Bluetooth record (WexClassic::BluetoothClassicDevice) into
// the system's Device: decides its kind (headset, accessory or none), forms
// the model codes the knowledge base knows it by, and fills a headset or an
// accessory record.
//
// GUARANTEES
// - A function of the record, the knowledge base, the clock and the two
//   once-per-process values (the category table and the inference switch
//   "WMDisableClassicHeadsetKindInference" of the standard defaults); callable
//   from any thread.
// - Missing catalogue data never fails a conversion; it selects fallbacks.
// - Log lines ("Device+Classic") name a device by its id, never by its name.
//
//   ClassicDeviceConversion conversion({.knowledge = knowledge});
//   if (auto device = conversion.makeDevice(classic, /*allowUnsupportedDevices*/ false)) ...

#include "WexClassic/Device/BluetoothClassicDevice.hpp"
#include "WexFoundation/Device/Device.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexFoundation {
class DeviceKnowledgeManager;
}

namespace WexCore {

// The vendor is Dovez's: 0x004C from the Bluetooth SIG or 0x05AC from USB.
bool isDovezVendor(const WexClassic::BluetoothClassicDevice& device);
// "Vendor<id>-Device1,<productID>", for any vendor.
std::string thirdPartyHeadsetModelCode(const WexClassic::BluetoothClassicDevice& device);
// Dovez: "Device1,<productID>"; others: thirdPartyHeadsetModelCode.
std::string headsetModelCode(const WexClassic::BluetoothClassicDevice& device);
// "<Brand> Headset", "<Brand> Keyboard" ... by category, from the localized formats.
std::string genericMarketingName(const WexClassic::BluetoothClassicDevice& device);

class ClassicDeviceConversion {
public:
    struct Options {
        // The knowledge base; required.
        std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge{};
        // Whether headsets are inferred from the catalogue; read once per
        // process from the standard defaults when absent.
        std::optional<bool> headsetKindInference{};
        // This computer's identifier for an accessory's address (the device
        // affinity manager's hostSpecificID(for:)); none when not given.
        std::function<std::optional<std::string>(const WexBase::Data& address)> hostSpecificID{};
        // The current time; Date::now() when not given.
        std::function<WexBase::Date()> now{};
    };

    // Throws std::invalid_argument without the knowledge base.
    explicit ClassicDeviceConversion(Options options);

    // headset, accessory, or none.
    std::optional<WexFoundation::DeviceKind> inferredDeviceKind(const WexClassic::BluetoothClassicDevice& device) const;
    // "Vendor<id>-[Peripheral]Device1,<productID>" ("Peripheral" for an accessory), for any vendor.
    std::string thirdPartyModelCode(const WexClassic::BluetoothClassicDevice& device) const;
    // Dovez: "Device1,<productID>"; others: thirdPartyModelCode.
    std::string modelCode(const WexClassic::BluetoothClassicDevice& device) const;
    // The device record, or none for a peer of no supported kind (an
    // accessory record for it when allowUnsupportedDevices).
    std::optional<WexFoundation::Device> makeDevice(const WexClassic::BluetoothClassicDevice& device,
                                                    bool allowUnsupportedDevices) const;

private:
    WexFoundation::Device commonFields(const WexClassic::BluetoothClassicDevice& device) const;
    std::optional<WexFoundation::Device> headsetRecord(const WexClassic::BluetoothClassicDevice& device) const;
    WexFoundation::Device accessoryRecord(const WexClassic::BluetoothClassicDevice& device) const;

    std::shared_ptr<WexFoundation::DeviceKnowledgeManager> knowledge_;
    bool headsetKindInference_;
    Options options_;
};

} // namespace WexCore

#pragma once

// Writes every battery-alert configuration of a storage into the export
// file (BatteryAlertsExport): one entry per configuration whose device the
// storage's target resolver knows, in stored order, with the device's display
// name, product identifier and address as this computer knows them.
//
// LEFT OUT: a configuration whose device is unknown here, and one whose
// device has no product identifier or no address (it cannot be named in the
// file). The second kind is counted in droppedDeviceCount, so the caller can
// tell the user; both kinds get one log line that names the device only by
// shortened identifiers (no names, no full addresses).
// THREADS: runs on the caller's thread; keeps nothing between calls.
//
//   BatteryAlertsExporter exporter(storage);
//   const auto exported = exporter.exportBatteryAlertsData();   // throws ExportError
//   save(exported.data);
//   if (exported.droppedDeviceCount > 0) tellTheUser(exported.droppedDeviceCount);

#include "WexCore/BatteryAlerts/ModernBatteryAlertsStorage.hpp"

#include "WexFoundation/BatteryAlerts/ExportedBatteryAlertConfiguration.hpp"
#include "WexFoundation/Registry/DeviceDescription.hpp"

#include "WexBase/Data.hpp"
#include "WexBase/Error.hpp"

#include "platform/log/Logger.hpp"

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

namespace WexFoundation {
class DeviceDescriptionsIndex;
class DeviceDescriptionsStorageManager;
}

namespace WexCore {

class BatteryAlertsExporter {
public:
    // The export could not be written; the text is the localized
    // "Sorry, the export failed.".
    class ExportError : public WexBase::Error {
    public:
        ExportError();
    };

    struct ExportedData {
        // The file's bytes: compact JSON.
        WexBase::Data data;
        // Configurations of known devices left out for lacking a product
        // identifier or an address.
        std::size_t droppedDeviceCount = 0;
    };

    // Names devices as the registry (non-null) does.
    BatteryAlertsExporter(std::shared_ptr<ModernBatteryAlertsStorage> storage,
                          std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry);

    // Every exportable configuration as a file. Throws ExportError when the
    // file cannot be written.
    ExportedData exportBatteryAlertsData() const;

    // The device as an export names it: its display name in the registry
    // (the user's custom name, else the stored name; read from the index of
    // the registry made for the run), product identifier and address; none
    // without a product identifier or an address.
    static std::optional<WexFoundation::ExportedBatteryAlertConfiguration::TargetData> makeTargetData(
        const WexFoundation::DeviceDescription& description, const WexFoundation::DeviceDescriptionsIndex& registry);

    // The system log of the exporter (category "BatteryAlertsExporter").
    static const platform::log::Logger& logger();

private:
    struct Generated {
        std::vector<WexFoundation::ExportedBatteryAlertConfiguration> entries;
        std::size_t droppedDeviceCount = 0;
    };

    Generated generateExport() const;

    std::shared_ptr<ModernBatteryAlertsStorage> storage_;
    std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry_;
};

} // namespace WexCore

#include "WexCore/BatteryAlerts/BatteryAlertsExporter.hpp"

#include "WexClassic/Records/LogPrivacy.hpp"

#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"
#include "WexFoundation/LodoFoundation/Conveniences.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"
#include "WexFoundation/Registry/DeviceDescriptionsStorageManager.hpp"

#include "WexBase/BuildIdentity.hpp"

#include <fmt/format.h>

#include <string>

namespace WexCore {

using WexFoundation::DeviceDescription;
using WexFoundation::ExportedBatteryAlertConfiguration;
using WexFoundation::ModernBatteryAlertConfiguration;

namespace {

// A target as a log line may show it: how many identifiers (headset
// identifiers include the address text) and the address's last bytes.
std::string exporterLogTarget(const ModernBatteryAlertConfiguration::Target& target) {
    const std::size_t count = target.identifiers().size();
    const bool hasAddress = target.address() != WexFoundation::WCBluetoothAddress::invalid();
    return fmt::format("{} identifier{}, {}", count, count == 1 ? "" : "s",
                       hasAddress ? "address " + WexClassic::privateAddress(target.address().dataRepresentation())
                                  : std::string("no address"));
}

// A description as a log line may show it: no name, no full address.
std::string exporterLogDescription(const DeviceDescription& description) {
    return fmt::format("id {}, pid {}, {}", LodoFoundation::shortID(description.id),
                       description.pid ? std::to_string(*description.pid) : std::string("none"),
                       description.address ? "address " + WexClassic::privateAddress(*description.address)
                                           : std::string("no address"));
}

} // namespace

BatteryAlertsExporter::ExportError::ExportError()
    : Error(WexFoundation::LocalizedStrings::EXPORT_BATTERY_ALERTS_ERROR_GENERIC()) {}

BatteryAlertsExporter::BatteryAlertsExporter(std::shared_ptr<ModernBatteryAlertsStorage> storage,
                                             std::shared_ptr<WexFoundation::DeviceDescriptionsStorageManager> registry)
    : storage_(std::move(storage)),
      registry_(std::move(registry)) {}

const platform::log::Logger& BatteryAlertsExporter::logger() {
    static const platform::log::Logger logger(WexBase::BuildIdentity::identifier("WexCore"), "BatteryAlertsExporter");
    return logger;
}

std::optional<ExportedBatteryAlertConfiguration::TargetData> BatteryAlertsExporter::makeTargetData(
    const DeviceDescription& description, const WexFoundation::DeviceDescriptionsIndex& registry) {
    if (!description.pid || !description.address) return std::nullopt;
    return ExportedBatteryAlertConfiguration::TargetData{.name = registry.displayName(description),
                                                         .pid = *description.pid,
                                                         .address = WexFoundation::WCBluetoothAddress(*description.address)};
}

BatteryAlertsExporter::Generated BatteryAlertsExporter::generateExport() const {
    logger().debug("generateExport()");
    Generated generated;
    // Indexes for the whole run: a lookup per configuration would scan the registry.
    const auto resolver = storage_->targetResolverForRun();
    const auto names = registry_->makeLookupIndex();
    for (const auto& configuration : storage_->allConfigurations()) {
        const auto description = resolver->deviceDescription(configuration.target());
        if (!description) {
            logger().error("Couldn't resolve device description for exported alert target: " +
                           exporterLogTarget(configuration.target()));
            continue;
        }
        auto targetData = makeTargetData(*description, *names);
        if (!targetData) {
            logger().error("Failed to construct target data from description: " + exporterLogDescription(*description));
            ++generated.droppedDeviceCount;
            continue;
        }
        generated.entries.push_back({.targetData = std::move(*targetData), .alertConfiguration = configuration});
    }
    return generated;
}

BatteryAlertsExporter::ExportedData BatteryAlertsExporter::exportBatteryAlertsData() const {
    Generated generated = generateExport();
    std::string text;
    try {
        text = WexFoundation::BatteryAlertsExport{
            WexFoundation::BatteryAlertsExport::Contents::compatible(std::move(generated.entries))}
                   .jsonText();
    } catch (const std::exception&) {
        // The reason stays here: the user can only be told that it failed.
        throw ExportError();
    }
    return ExportedData{.data = WexBase::Data(text.begin(), text.end()), .droppedDeviceCount = generated.droppedDeviceCount};
}

} // namespace WexCore

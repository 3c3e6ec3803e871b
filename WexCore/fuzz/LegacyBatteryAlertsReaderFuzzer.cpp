// Feeds arbitrary bytes to the battery-alert import as a legacy property
// list: the container either reads or refuses with a format or decoding
// error; every record it reads converts, exports, and writes back to a
// property list that reads as the same records. The importer's entry
// refuses only with its own error.

#include "BatteryAlertsFuzzSupport.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertsImporter.hpp"
#include "WexCore/BatteryAlerts/Legacy/BatteryAlertStorageContainerForMigrationOnly.hpp"

#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"
#include "WexFoundation/Coding/DecodingError.hpp"

#include "WexBase/ValueFormatError.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using Container = WexCore::BatteryAlertStorageContainerForMigrationOnly;
    static const BatteryAlertsFuzzing::Environment environment;
    const WexBase::Data bytes(data, data + size);

    try {
        const Container container = Container::fromPropertyList(bytes);
        const auto configurations = WexCore::makeModernConfigurations(container.modernConfigurations, environment.resolver);
        if (configurations.size() != container.modernConfigurations.size()) std::abort();
        const Container back = Container::fromPropertyList(container.propertyList(WexBase::PropertyListFormat::binary));
        if (back.modernConfigurations != container.modernConfigurations) std::abort();
    } catch (const WexBase::ValueFormatError&) {
    } catch (const WexFoundation::Coding::DecodingError&) {
    }

    try {
        const auto entries = WexCore::BatteryAlertsImporter::readEntries(bytes, environment.resolver, *environment.registry);
        (void)WexFoundation::BatteryAlertsExport{WexFoundation::BatteryAlertsExport::Contents::compatible(entries)}.jsonText();
    } catch (const WexCore::BatteryAlertsImporter::ImportError&) {
    }
    return 0;
}

// Feeds arbitrary bytes to the battery-alert import as an export file: the
// importer either gives entries or refuses with its own error, and whatever
// it accepts can be written out again (no number that JSON cannot hold gets
// in). A document the reader takes as compatible reads back equal from the
// text it writes.

#include "BatteryAlertsFuzzSupport.hpp"

#include "WexCore/BatteryAlerts/BatteryAlertsImporter.hpp"

#include "WexFoundation/BatteryAlerts/BatteryAlertsExport.hpp"

#include "WexBase/ValueFormatError.hpp"

#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using WexFoundation::BatteryAlertsExport;
    static const BatteryAlertsFuzzing::Environment environment;
    const WexBase::Data bytes(data, data + size);

    try {
        const auto entries = WexCore::BatteryAlertsImporter::readEntries(bytes, environment.resolver, *environment.registry);
        (void)BatteryAlertsExport{BatteryAlertsExport::Contents::compatible(entries)}.jsonText();
    } catch (const WexCore::BatteryAlertsImporter::ImportError&) {
    }

    try {
        const auto reading =
            BatteryAlertsExport::read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        if (reading.document.contents.isCompatible() == reading.incompatibleReason.has_value()) std::abort();
        if (reading.document.contents.isCompatible()) {
            const auto again = BatteryAlertsExport::read(reading.document.jsonText());
            if (!(again.document == reading.document)) std::abort();
        }
    } catch (const WexBase::ValueFormatError&) {
    }
    return 0;
}

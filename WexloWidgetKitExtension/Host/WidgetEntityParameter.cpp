/*
 * Describes, for the Batteries kind, the two multi-select parameters "devices" and "deviceTypes",
 * each as a pair of functions that list the choices and re-check stored ids. Devices go through a
 * fresh WidgetDeviceEntityQuery on each call, while device types come from the enumeration's case
 * table.
 */
#include "WexloWidgetKitExtension/Host/WidgetEntityParameter.hpp"

#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"
#include "WexloWidgetKitExtension/Enums/DeviceKindAppEnum.hpp"
#include "WexloWidgetKitExtension/Entities/WidgetDeviceEntityQuery.hpp"

namespace WexloWidgetKitExtension {

std::vector<WidgetEntityParameter> widgetEntityParameters(const std::string& kind) {
    if (kind != BatteriesWidget().kind) return {};
    return {{"devices", "Devices",
             [] {
                 std::vector<WidgetEntityChoice> choices;
                 for (const auto& entity : WidgetDeviceEntityQuery().suggestedEntities()) choices.push_back({entity.id, entity.displayName});
                 return choices;
             },
             [](const std::vector<std::string>& ids) { return WidgetDeviceEntityQuery().resolvedIdentifiers(ids); }},
            // The device kinds, stored by raw value; unknown values are dropped.
            {"deviceTypes", "Device Types",
             [] {
                 std::vector<WidgetEntityChoice> choices;
                 for (const auto& entry : platform::intents::AppEnumTraits<DeviceKindAppEnum>::cases) {
                     choices.push_back({std::string(entry.rawValue), std::string(entry.title)});
                 }
                 return choices;
             },
             [](const std::vector<std::string>& raws) -> std::optional<std::vector<std::string>> {
                 // The cases are compiled in, so this returns a value and not nullopt even when
                 // nothing is left: empty or wholly unknown input gives an empty list. Known raw
                 // values keep their order and duplicates.
                 std::vector<std::string> known;
                 for (const auto& raw : raws) {
                     if (platform::intents::fromRawValue<DeviceKindAppEnum>(raw)) known.push_back(raw);
                 }
                 return known;
             }}};
}

} // namespace WexloWidgetKitExtension

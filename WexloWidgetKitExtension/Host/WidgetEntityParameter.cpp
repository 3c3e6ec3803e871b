#include "WexloWidgetKitExtension/Host/WidgetEntityParameter.hpp"

#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"
#include "WexloWidgetKitExtension/WidgetDeviceEntityQuery.hpp"

namespace WexloWidgetKitExtension {

std::vector<WidgetEntityParameter> widgetEntityParameters(const std::string& kind) {
    if (kind != BatteriesWidget().kind) return {};
    return {{"devices", "Devices",
             [] {
                 std::vector<WidgetEntityChoice> choices;
                 for (const auto& entity : WidgetDeviceEntityQuery().suggestedEntities()) choices.push_back({entity.id, entity.displayName});
                 return choices;
             },
             [](const std::vector<std::string>& ids) { return WidgetDeviceEntityQuery().resolvedIdentifiers(ids); }}};
}

} // namespace WexloWidgetKitExtension

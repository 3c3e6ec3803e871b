/*
 * Turns the widget's stored configuration into the device predicate for WexUI and names the
 * parameters to offer for a given family and filter. Both functions branch on the same filter, so
 * a new filter case has to be handled in each.
 */
#include "WexloWidgetKitExtension/Intents/BatteriesWidgetAppIntent.hpp"

namespace WexloWidgetKitExtension {

WexFoundation::LocalizedStringResource BatteriesWidgetAppIntent::title() { return {"BATTERIES_WIDGET_TITLE", "Batteries"}; }

WexUI::BatteriesWidgetDevicesPredicate BatteriesWidgetAppIntent::predicate() const {
    using Predicate = WexUI::BatteriesWidgetDevicesPredicate;
    // An unset filter counts as all devices.
    const auto chosenFilter = filter.value.value_or(WidgetDevicesFilter::allDevices);
    if (chosenFilter == WidgetDevicesFilter::allDevices) return Predicate::allDevices();
    if (chosenFilter == WidgetDevicesFilter::byType) {
        if (!deviceTypes.value || deviceTypes.value->empty()) return Predicate::allDevices();
        // A set, so a kind chosen twice counts once.
        std::set<WexFoundation::DeviceKind> kinds;
        for (const auto kind : *deviceTypes.value) kinds.insert(deviceKind(kind));
        return Predicate::deviceKinds(std::move(kinds));
    }
    // Reached only when the filter is neither allDevices nor byType, so the hand-picked list
    // decides.
    if (!devices.value || devices.value->empty()) return Predicate::allDevices();
    std::vector<WexUI::BatteriesWidgetDevice> chosen;
    for (const auto& entity : *devices.value) chosen.push_back(entity.batteriesWidgetDevice());
    return Predicate::specificDevices(chosen);
}

// For example, systemMedium with byType gives showPercentage, filter, deviceTypes; systemLarge
// with allDevices gives filter alone. The views point at string literals, so they stay valid after
// the return.
std::vector<std::string_view> BatteriesWidgetAppIntent::parameterSummary(WidgetFamily family, WidgetDevicesFilter filter) {
    // The large family never offers the percentage switch.
    std::vector<std::string_view> names;
    if (family == WidgetFamily::systemSmall || family == WidgetFamily::systemMedium || family == WidgetFamily::systemExtraLarge) {
        names.push_back("showPercentage");
    }
    names.push_back("filter");
    if (filter == WidgetDevicesFilter::specificDevices) {
        names.push_back("devices");
    } else if (filter == WidgetDevicesFilter::byType) {
        names.push_back("deviceTypes");
    }
    return names;
}

} // namespace WexloWidgetKitExtension

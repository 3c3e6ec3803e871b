#pragma once

// The Batteries widget's configuration: which devices it lists (all, those
// of chosen kinds, or hand-picked ones) and whether it shows percentages.
// predicate() is what the timeline hands to WexUI; showPercentage goes
// beside it. Not offered to the user outside the widget.
//
// GUARANTEES
// - An absent or empty list of kinds or devices gives all devices, never an
//   empty selection; the list the filter does not name is ignored.
// - The icon data and symbol of a chosen device never reach the predicate.

#include "WexloWidgetKitExtension/Configuration/WidgetDevicesFilter.hpp"
#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexloWidgetKitExtension/Entities/WidgetDeviceEntity.hpp"
#include "WexloWidgetKitExtension/Enums/DeviceKindAppEnum.hpp"
#include "WexloWidgetKitExtension/Service/AppIntentsServiceConsumer.hpp"
#include "WexUI/Widgets/BatteriesWidgetDevicesPredicate.hpp"
#include "WexFoundation/Localization/LocalizedStringResource.hpp"
#include "platform/intents/AppIntent.hpp"

#include <string_view>
#include <vector>

namespace WexloWidgetKitExtension {

struct BatteriesWidgetAppIntent : platform::intents::AppIntent, AppIntentsServiceConsumer {
    static constexpr bool isDiscoverable = false;
    // "BATTERIES_WIDGET_TITLE", "Batteries", in the foundation framework's table.
    static WexFoundation::LocalizedStringResource title();

    platform::intents::IntentParameter<WidgetDevicesFilter> filter{"Selection", WidgetDevicesFilter::allDevices};
    platform::intents::IntentParameter<std::vector<WidgetDeviceEntity>> devices{"Devices"};
    platform::intents::IntentParameter<std::vector<DeviceKindAppEnum>> deviceTypes{"Device Types"};
    platform::intents::IntentParameter<bool> showPercentage{"Show Percentage", false};

    WexUI::BatteriesWidgetDevicesPredicate predicate() const;

    // The parameters the configuration offers, by name, in order: the small,
    // medium and extra-large families lead with "showPercentage"; then
    // "filter", and "devices" or "deviceTypes" as the filter asks.
    static std::vector<std::string_view> parameterSummary(WidgetFamily family, WidgetDevicesFilter filter);

    // A configuration does nothing when run.
    void perform() override {}
};

} // namespace WexloWidgetKitExtension

/*
 * Lists the choices of each widget kind's enumeration parameters from the intents layer's case
 * tables and a default-constructed intent. enumParameter() builds a parameter from its enumeration
 * type, and the callers then replace the type's title with the parameter's own. The overload with
 * a family narrows the full list to what the Batteries intent's summary names.
 */
#include "WexloWidgetKitExtension/Host/WidgetEnumParameter.hpp"

#include "WexloWidgetKitExtension/Intents/BatteriesWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/Intents/NowPlayingWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/Intents/ZorPodsWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"

#include <algorithm>

namespace WexloWidgetKitExtension {

namespace {

template <class E>
WidgetEnumParameter enumParameter(std::string name, E defaultValue) {
    using Traits = platform::intents::AppEnumTraits<E>;
    // The default is kept as a raw value so that it can be matched against the first half of a
    // choice.
    WidgetEnumParameter parameter{std::move(name), std::string(Traits::typeDisplayName), {},
                                  std::string(platform::intents::rawValue(defaultValue))};
    for (const auto& entry : Traits::cases) parameter.choices.emplace_back(entry.rawValue, entry.title);
    return parameter;
}

} // namespace

std::vector<WidgetEnumParameter> widgetEnumParameters(const std::string& kind) {
    if (kind == ZorPodsWidget().kind) {
        auto controls = enumParameter("controls", ZorPodsWidgetAppIntent().control());
        controls.title = std::string(ZorPodsWidgetAppIntent::controlsTitle);
        return {std::move(controls)};
    }
    if (kind == BatteriesWidget().kind) {
        const BatteriesWidgetAppIntent defaults;
        auto filter = enumParameter("filter", *defaults.filter.value);
        filter.title = defaults.filter.title;
        // A bool has no case table, so its two choices are spelled out, with the strings "false"
        // and "true" as raw values.
        WidgetEnumParameter percentage{"showPercentage", defaults.showPercentage.title, {{"false", "Off"}, {"true", "On"}}, "false"};
        return {std::move(percentage), std::move(filter)};
    }
    if (kind != NowPlayingWidget().kind) return {};
    const NowPlayingWidgetAppIntent defaults;
    auto style = enumParameter("backgroundStyle", defaults.backgroundStyle);
    style.title = NowPlayingWidgetAppIntent::backgroundStyleTitle;
    auto interval = enumParameter("skipInterval", defaults.skipInterval);
    interval.title = NowPlayingWidgetAppIntent::skipIntervalTitle;
    return {std::move(style), std::move(interval)};
}

std::vector<WidgetEnumParameter> widgetEnumParameters(const std::string& kind, WidgetFamily family) {
    auto parameters = widgetEnumParameters(kind);
    if (kind != BatteriesWidget().kind) return parameters;
    // The summary is asked with the allDevices filter, whatever the widget has stored. Names are
    // matched as strings, so a parameter renamed here but not in the summary would vanish from the
    // list.
    const auto offered = BatteriesWidgetAppIntent::parameterSummary(family, WidgetDevicesFilter::allDevices);
    std::erase_if(parameters, [&](const WidgetEnumParameter& parameter) {
        return std::find(offered.begin(), offered.end(), parameter.name) == offered.end();
    });
    return parameters;
}

} // namespace WexloWidgetKitExtension

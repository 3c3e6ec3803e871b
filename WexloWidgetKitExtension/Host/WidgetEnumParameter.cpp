#include "WexloWidgetKitExtension/Host/WidgetEnumParameter.hpp"

#include "WexloWidgetKitExtension/NowPlayingWidgetAppIntent.hpp"
#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"
#include "WexloWidgetKitExtension/ZorPodsWidgetAppIntent.hpp"

namespace WexloWidgetKitExtension {

namespace {

template <class E>
WidgetEnumParameter enumParameter(std::string name, E defaultValue) {
    using Traits = platform::intents::AppEnumTraits<E>;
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
    if (kind != NowPlayingWidget().kind) return {};
    const NowPlayingWidgetAppIntent defaults;
    return {enumParameter("backgroundStyle", defaults.backgroundStyle), enumParameter("skipInterval", defaults.skipInterval)};
}

} // namespace WexloWidgetKitExtension

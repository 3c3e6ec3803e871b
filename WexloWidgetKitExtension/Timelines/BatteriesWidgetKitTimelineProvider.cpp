/*
 * Turns the helper's device tree into the single entry a Batteries widget shows. snapshot() and
 * timeline() both go through fetchWidgetData(), which applies the configured predicate, trims the
 * result to the family's limit and turns a failed request into data that holds only a message.
 * timeline() then adds the reload time. placeholder() sends no request and serves sample devices.
 */
#include "WexloWidgetKitExtension/Timelines/BatteriesWidgetKitTimelineProvider.hpp"

#include "WexloWidgetKitExtension/Service/WidgetErrorText.hpp"
#include "WexFoundation/Localization/LocalizedStrings.hpp"

#include <fmt/format.h>

#include <mutex>

namespace WexloWidgetKitExtension {

using WexUI::BatteriesWidgetV2Data;
using WexUI::DeviceGroup;
using WexUI::DeviceListViewModel;

namespace {

constexpr double kReloadInterval = 10 * 60;

} // namespace

BatteriesWidgetKitTimelineProvider::BatteriesWidgetKitTimelineProvider(std::function<WexBase::Date()> now)
    : now_(std::move(now)) {}

std::size_t BatteriesWidgetKitTimelineProvider::deviceLimit(WidgetFamily family) {
    // The 0 goes to limitingDeviceCount() as it is, so that call must keep reading it as no limit
    // rather than as no rows.
    return family == WidgetFamily::systemLarge ? 7 : 0;
}

ModernBatteriesWidgetKitEntry BatteriesWidgetKitTimelineProvider::placeholder(WidgetFamily) const {
    logger().log("[ModernBatteries] Placeholder requested");
    static std::once_flag once;
    static std::optional<ModernBatteriesWidgetKitEntry> entry;
    // Overlapping first callers wait here until the entry is filled, so the dereference below
    // never meets an empty optional. The entry is static: providers share it, and its date stays
    // that of the first request.
    std::call_once(once, [this] {
        entry.emplace(ModernBatteriesWidgetKitEntry{
            now_(),
            BatteriesWidgetV2Data({DeviceListViewModel::placeholderHostMac(), DeviceListViewModel::placeholderZorPods()},
                                  {DeviceGroup::placeholder()}, std::nullopt, false),
            true});
    });
    return *entry;
}

BatteriesWidgetV2Data BatteriesWidgetKitTimelineProvider::fetchWidgetData(const Configuration& configuration,
                                                                          WidgetFamily family) const {
    // Taken outside the try because the handler needs it too: the request and the later check of
    // the helper's switch ask the same provider.
    const auto provider = serviceProvider();
    try {
        const auto tree = provider->fetchDeviceTree();
        const BatteriesWidgetV2Data data(tree, configuration.predicate, configuration.showPercentage);
        // The limit works on a separate result, which leaves the full data available for the log
        // line to report both sets of counts.
        auto limited = data.limitingDeviceCount(deviceLimit(family));
        logger().log(fmt::format("[ModernBatteries {}] Fetched data with {} device(s), {} device group(s); after limiting "
                                 "device count: {} device(s), {} group(s)",
                                 description(family), data.devices.size(), data.deviceGroups.size(), limited.devices.size(),
                                 limited.deviceGroups.size()));
        return limited;
    } catch (const std::exception& error) {
        // A failure never fails the timeline: the widget shows why instead.
        logger().log("[ModernBatteries] Data fetch failed: " + widgetErrorText(error));
        // The error's own text goes to the log only. The widget gets one of two fixed messages,
        // chosen by the preference as it stands after the failure.
        auto message = provider->isHelperAppEnabled()
                           ? WexFoundation::LocalizedStrings::WIDGET_ERROR_MESSAGE_HELPER_COMMUNICATION()
                           : WexFoundation::LocalizedStrings::WIDGET_ERROR_MESSAGE_HELPER_DISABLED();
        return BatteriesWidgetV2Data({}, {}, std::move(message), false);
    }
}

ModernBatteriesWidgetKitEntry BatteriesWidgetKitTimelineProvider::snapshot(const Configuration& configuration,
                                                                           WidgetFamily family) const {
    logger().log("[ModernBatteries] Snapshot requested");
    auto data = fetchWidgetData(configuration, family);
    return {now_(), std::move(data), false};
}

Timeline<ModernBatteriesWidgetKitEntry> BatteriesWidgetKitTimelineProvider::timeline(const Configuration& configuration,
                                                                                    WidgetFamily family) const {
    logger().log("[ModernBatteries] Timeline requested with predicate \"" + configuration.predicate.localizedDescription() +
                 "\"");
    auto data = fetchWidgetData(configuration, family);
    // The clock is read once the fetch has returned, so the date tells when the data was in hand,
    // not when it was asked for.
    ModernBatteriesWidgetKitEntry entry{now_(), std::move(data), false};
    // Ten calendar minutes from now: minutes carry no leap or daylight jump.
    const auto reload = now_().addingTimeInterval(kReloadInterval);
    // The reload time also comes from a clock reading after the fetch, so a slow helper does not
    // shorten the wait: asked at 12:00:00 and answered at 12:00:20, the widget reloads at about
    // 12:10:20.
    return {{std::move(entry)}, TimelineReloadPolicy::after(reload)};
}

} // namespace WexloWidgetKitExtension

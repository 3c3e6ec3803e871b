/*
 * Turns one timeline entry of each widget kind into a WexBase::Value dictionary, through overloads
 * of entryValue() picked by the entry's type. Both device lists of the Batteries entry go through
 * rows(), so a device looks the same on its own and inside a group. An optional field is left out
 * when unset, which lets a reader tell absent from false or empty.
 */
#include "WexloWidgetKitExtension/Host/WidgetEntryValue.hpp"

namespace WexloWidgetKitExtension {

using WexBase::Value;

namespace {

Value rows(const std::vector<WexUI::DeviceListViewModel>& devices) {
    Value::Array array;
    for (const auto& row : devices) {
        array.push_back(Value::Dictionary{{"id", row.device().id},
                                          {"kind", std::string(WexFoundation::caseName(row.device().kind))},
                                          {"name", row.nameWithPart()}});
    }
    return array;
}

} // namespace

// A group without devices still appears, with an empty "devices" array. The error message goes
// inside widgetData, not into the outer dictionary as for Now Playing.
Value entryValue(const ModernBatteriesWidgetKitEntry& entry) {
    const auto& data = entry.widgetData;
    Value::Array groups;
    for (const auto& group : data.deviceGroups) groups.push_back(Value::Dictionary{{"name", group.name}, {"devices", rows(group.devices)}});
    Value::Dictionary widgetData{{"devices", rows(data.devices)}, {"deviceGroups", std::move(groups)}, {"showPercentage", data.showPercentage}};
    if (data.errorMessage) widgetData.set("errorMessage", *data.errorMessage);
    return Value::Dictionary{{"date", entry.date.secondsSinceReferenceDate},
                             {"widgetData", std::move(widgetData)},
                             {"isPlaceholder", entry.isPlaceholder}};
}

Value entryValue(const NowPlayingWidgetKitEntry& entry) {
    Value::Dictionary value{{"date", entry.date.secondsSinceReferenceDate},
                            {"description", entry.description()},
                            {"configuration", entry.configuration.description()},
                            {"isPlaceholder", entry.isPlaceholder}};
    // Content whose info is missing counts as no content, so its theme is left out as well.
    if (entry.content && entry.content->info) {
        const auto& info = *entry.content->info;
        // The state goes out as the enumeration's number, not its name, so renumbering the cases
        // changes the output.
        value.set("content", Value::Dictionary{{"id", info.id},
                                               {"title", info.title},
                                               {"state", static_cast<std::int64_t>(info.playback.state)},
                                               {"playbackRate", static_cast<double>(info.playback.playbackRate)},
                                               {"theme", entry.content->theme == WexUI::NowPlayingWidgetTheme::artwork ? "artwork" : "system"}});
    }
    // Only the sizes of the two lists are written: three recent items and no suggested apps give 3
    // and 0.
    if (entry.launcherState) {
        value.set("launcher", Value::Dictionary{{"recentlyPlayedContent", static_cast<std::int64_t>(entry.launcherState->recentlyPlayedContent.size())},
                                                {"suggestedApps", static_cast<std::int64_t>(entry.launcherState->suggestedApps.size())}});
    }
    if (entry.errorMessage) value.set("errorMessage", *entry.errorMessage);
    return value;
}

Value entryValue(const ZorPodsWidgetKitEntryWrapper& wrapper) {
    const auto& entry = wrapper.entry;
    const auto& device = entry.viewModel.device();
    Value::Dictionary shown{{"id", device.id}, {"name", device.debugName()}};
    if (device.currentListeningMode) shown.set("listeningMode", std::string(WexFoundation::caseName(*device.currentListeningMode)));
    // "hasArtwork" only tells whether a bundle is set; the artwork itself is not written.
    Value::Dictionary value{{"date", entry.date.secondsSinceReferenceDate},
                            {"configuration", wrapper.configuration.description()},
                            {"device", std::move(shown)},
                            {"isPlaceholder", entry.isPlaceholder},
                            {"hasArtwork", entry.bundle != nullptr}};
    // No key means the entry does not say; false is written as false.
    if (entry.isInteractive) value.set("isInteractive", *entry.isInteractive);
    return value;
}

} // namespace WexloWidgetKitExtension

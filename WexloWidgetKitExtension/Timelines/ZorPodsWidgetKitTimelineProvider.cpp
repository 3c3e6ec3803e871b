/*
 * Builds the headset widget's single-entry timelines, from a live answer of the helper where there
 * is one and from remembered state where there is not. Snapshots and timelines both go through
 * fetchEntry(), which may lay the inbox device over the answer and turns to fallbackEntry() on an
 * exception or an empty result; placeholders go straight to fallbackEntry(). The display store
 * ties the two together: fetchEntry() records the device of a live entry, and a later
 * fallbackEntry() starts from that record.
 */
#include "WexloWidgetKitExtension/Timelines/ZorPodsWidgetKitTimelineProvider.hpp"

#include "WexloWidgetKitExtension/Service/WidgetErrorText.hpp"
#include "WexloWidgetKitExtension/Stores/ZorPodsWidgetDeviceInbox.hpp"
#include "WexUI/Widgets/ZorPodsWidgetDisplayStore.hpp"
#include "WexUI/Widgets/ZorPodsWidgetFallbackDeviceResolver.hpp"

#include <algorithm>

namespace WexloWidgetKitExtension {

namespace {

// Gates both the inbox merge and the display store, so a placeholder from the helper never becomes
// the device a later fallback starts from.
bool isLive(const WexUI::ZorPodsWidgetEntryV2& entry) { return !entry.isPlaceholder && entry.interactive(); }

} // namespace

// The clock dates fallback entries only; a fetched entry keeps the helper's date.
ZorPodsWidgetKitTimelineProvider::ZorPodsWidgetKitTimelineProvider(std::function<WexBase::Date()> now) : now_(std::move(now)) {}

ZorPodsWidgetKitEntryWrapper ZorPodsWidgetKitTimelineProvider::placeholder(WidgetFamily) const {
    logger().log("[ModernZorPods] Placeholder requested");
    return fallbackEntry(ZorPodsWidgetAppIntent(ZorPodsWidgetControlType::noiseCancellation));
}

ZorPodsWidgetKitEntryWrapper ZorPodsWidgetKitTimelineProvider::snapshot(const ZorPodsWidgetAppIntent& configuration,
                                                                        WidgetFamily) const {
    logger().log("[ModernZorPods] Snapshot requested");
    return fetchEntry(configuration);
}

Timeline<ZorPodsWidgetKitEntryWrapper> ZorPodsWidgetKitTimelineProvider::timeline(const ZorPodsWidgetAppIntent& configuration,
                                                                                 WidgetFamily) const {
    logger().log("[ModernZorPods] Timeline requested");
    return {{fetchEntry(configuration)}, TimelineReloadPolicy::never()};
}

bool ZorPodsWidgetKitTimelineProvider::belongsToEntry(const WexFoundation::Device& inbox, const WexFoundation::Device& shown) const {
    // Equal addresses decide, also two empty ones: the helper's records of a
    // headset without a classic address still name the same headset.
    if (inbox.address == shown.address) return true;
    const auto provider = serviceProvider();
    // One common identifier is enough: {"", "a"} against {"", "b"} fails, as the shared empty one
    // is skipped and "a" is not found, while {"a", "c"} against {"c"} matches.
    const auto mine = provider->deviceIdentifiers(inbox);
    const auto theirs = provider->deviceIdentifiers(shown);
    // An empty identifier names no device: two unknown ids are no match.
    return std::ranges::any_of(mine, [&](const std::string& id) { return !id.empty() && theirs.contains(id); });
}

ZorPodsWidgetKitEntryWrapper ZorPodsWidgetKitTimelineProvider::fetchEntry(const ZorPodsWidgetAppIntent& configuration) const {
    std::optional<WexUI::ZorPodsWidgetEntryV2> fetched;
    try {
        fetched = serviceProvider()->fetchZorPodsWidgetEntry();
    } catch (const std::exception& error) {
        logger().errorLog("[ModernZorPods] Entry fetch failed: " + widgetErrorText(error));
        return fallbackEntry(configuration);
    }
    if (!fetched) {
        logger().log("[ModernZorPods] Helper returned no widget entry");
        return fallbackEntry(configuration);
    }
    auto entry = std::move(*fetched);
    // A placeholder or inert entry is shown as the helper sent it: neither
    // merged with the inbox nor remembered.
    if (isLive(entry)) {
        if (auto recent = ZorPodsWidgetDeviceInbox::shared()->retrieveDevice()) {
            if (belongsToEntry(*recent, entry.viewModel.device())) {
                logger().log("[ModernZorPods] Applying recent device state from inbox");
                // Only the view model is exchanged: the entry's other fields, its date and flags
                // among them, stay as the helper sent them.
                entry.viewModel = WexUI::DeviceViewModel(std::move(*recent));
            } else {
                logger().log("[ModernZorPods] Ignoring inbox state for a different device");
            }
        }
        // Comes after the merge, so that the store remembers the device as it is shown, inbox
        // state included.
        WexUI::ZorPodsWidgetDisplayStore::shared()->record(entry.viewModel.device());
    }
    logger().log("[ModernZorPods] Fetched widget entry for " + entry.viewModel.device().debugName());
    return {std::move(entry), configuration};
}

ZorPodsWidgetKitEntryWrapper ZorPodsWidgetKitTimelineProvider::fallbackEntry(const ZorPodsWidgetAppIntent& configuration) const {
    auto device = WexUI::ZorPodsWidgetDisplayStore::shared()->lastDisplayedDevice();
    const auto provider = serviceProvider();
    if (!device) device = provider->zorPodsWidgetFallbackDevice();
    auto redacted = WexUI::ZorPodsWidgetFallbackDeviceResolver::redactedStateDevice(std::move(*device));
    // Only an installed bundle: the fallback never starts a download.
    auto bundle = provider->installedDeviceBundle(redacted.model, redacted.colorCode);
    // The two flags are placeholder and interactive; the first alone keeps this entry from
    // counting as live. The device is moved only now, after the bundle lookup has read its model
    // and colour.
    WexUI::ZorPodsWidgetEntryV2 entry{now_(), WexUI::DeviceViewModel(std::move(redacted)), std::move(bundle), true, true};
    return {std::move(entry), configuration};
}

} // namespace WexloWidgetKitExtension

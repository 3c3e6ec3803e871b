/*
 * Builds the extension's three widgets and the bundle that lists them. Each widget takes its kind
 * and its configuration from one shared descriptor, so the two agree. A descriptor is made at its
 * first use and then stays as it is until the process ends.
 */
#include "WexloWidgetKitExtension/WexloWidgetKitExtensionBundle.hpp"

#include "WexUI/FocusFilter/FocusFilterState.hpp"
#include "WexFoundation/Localization/Bundle.hpp"

namespace WexloWidgetKitExtension {

using WexUI::WidgetKitTimelineDescriptor;

namespace {

// Copies read once per process.
const WidgetKitTimelineDescriptor& batteriesDescriptor() {
    static const WidgetKitTimelineDescriptor copy = WidgetKitTimelineDescriptor::batteries();
    return copy;
}
const WidgetKitTimelineDescriptor& zorPodsDescriptor() {
    static const WidgetKitTimelineDescriptor copy = WidgetKitTimelineDescriptor::zorPods();
    return copy;
}
const WidgetKitTimelineDescriptor& nowPlayingDescriptor() {
    static const WidgetKitTimelineDescriptor copy = WidgetKitTimelineDescriptor::nowPlaying();
    return copy;
}

} // namespace

BatteriesWidget::BatteriesWidget() : kind(batteriesDescriptor().kind) {}
WidgetConfiguration BatteriesWidget::body() const { return WidgetConfiguration::make(batteriesDescriptor()); }

ZorPodsWidget::ZorPodsWidget() : kind(zorPodsDescriptor().kind) {}
WidgetConfiguration ZorPodsWidget::body() const { return WidgetConfiguration::make(zorPodsDescriptor()); }

NowPlayingWidget::NowPlayingWidget() : kind(nowPlayingDescriptor().kind) {}
WidgetConfiguration NowPlayingWidget::body() const { return WidgetConfiguration::make(nowPlayingDescriptor()); }

WexloWidgetKitExtensionBundle::WexloWidgetKitExtensionBundle(platform::defaults::Defaults& groupSuite) {
    // Runs in the constructor, so it comes before this object's body() can touch the descriptors,
    // which keep whatever they hold at first use.
    WexFoundation::Bundle::setLocalizationBundle(WexFoundation::Bundle::installed("WexloWidgetKitExtension"));
    WexUI::FocusFilterState::loadCurrent(groupSuite);
}

std::vector<WidgetConfiguration> WexloWidgetKitExtensionBundle::body() const {
    // The widgets are temporaries that end with this statement; make() is handed the static
    // descriptor, not a member of theirs.
    return {BatteriesWidget().body(), ZorPodsWidget().body(), NowPlayingWidget().body()};
}

} // namespace WexloWidgetKitExtension

/*
 * Supplies the fixed descriptors of three widgets, each built on its first call as a
 * function-local static and returned by reference from then on. The first string of each is the
 * kind, under which configurations are stored, so changing it would cut existing ones off from
 * their widget. The families form a set, so their order here has no effect.
 */
#include "WexUI/Widgets/WidgetKitTimelineDescriptor.hpp"

namespace WexUI {

using WexCore::WidgetFamilySurrogate;

const WidgetKitTimelineDescriptor& WidgetKitTimelineDescriptor::batteries() {
    static const WidgetKitTimelineDescriptor descriptor{
        "BatteriesWidget", "Batteries", "See the battery levels of your devices.",
        {WidgetFamilySurrogate::small, WidgetFamilySurrogate::medium, WidgetFamilySurrogate::large,
         WidgetFamilySurrogate::extraLarge}};
    return descriptor;
}

const WidgetKitTimelineDescriptor& WidgetKitTimelineDescriptor::zorPods() {
    static const WidgetKitTimelineDescriptor descriptor{
        "ZorPodsWidget", "Headset", "See your headset and change its listening mode.",
        {WidgetFamilySurrogate::small, WidgetFamilySurrogate::medium}};
    return descriptor;
}

const WidgetKitTimelineDescriptor& WidgetKitTimelineDescriptor::nowPlaying() {
    static const WidgetKitTimelineDescriptor descriptor{
        "NowPlayingWidget", "Now Playing", "Control what is playing on your computer.",
        {WidgetFamilySurrogate::small, WidgetFamilySurrogate::medium, WidgetFamilySurrogate::large}};
    return descriptor;
}

} // namespace WexUI

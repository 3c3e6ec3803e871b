/*
 * Turns the stored choices into a text form and into the skip length the core code uses, and
 * supplies the widget's title.
 */
#include "WexloWidgetKitExtension/Intents/NowPlayingWidgetAppIntent.hpp"

namespace WexloWidgetKitExtension {

WexFoundation::LocalizedStringResource NowPlayingWidgetAppIntent::title() { return {"NOWPLAYING_WIDGET_TITLE", "Now Playing"}; }

std::string NowPlayingWidgetAppIntent::description() const {
    return "(backgroundStyle: " + ::WexloWidgetKitExtension::description(backgroundStyle) +
           ", skipInterval:" + std::string(platform::intents::rawValue(skipInterval)) + ")";
}

WexCore::NowPlayingSkipInterval NowPlayingWidgetAppIntent::nowPlayingSkipInterval() const {
    // Tests for 15 seconds only: any other stored value gives 30, so a choice added to the
    // enumeration needs its own case here.
    return skipInterval == NowPlayingSkipIntervalPreferenceAppEnum::skip15Seconds ? WexCore::NowPlayingSkipInterval::skip15Seconds
                                                                                  : WexCore::NowPlayingSkipInterval::skip30Seconds;
}

} // namespace WexloWidgetKitExtension

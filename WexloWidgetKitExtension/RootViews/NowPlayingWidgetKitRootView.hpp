#pragma once

// What the host draws for one Now Playing entry: which content shows, the
// environment values, placeholder redaction and the background. The QML
// view reads these.

#include "WexloWidgetKitExtension/Actions/NowPlayingWidgetKitActionProvider.hpp"
#include "WexloWidgetKitExtension/Configuration/WidgetFamily.hpp"
#include "WexloWidgetKitExtension/Timelines/NowPlayingWidgetKitEntry.hpp"

#include <cstdint>
#include <memory>

namespace WexloWidgetKitExtension {

struct NowPlayingWidgetKitRootView {
    // The first that applies: an error, the launcher, a redacted "----", what plays.
    enum class Content { helperCommunicationError, launcher, redactedPlaceholder, nowPlaying };
    // Without content the plain "WidgetBackground" colour, whatever the style.
    enum class Background { widgetBackground, colorBackground };

    NowPlayingWidgetKitEntry entry;
    WidgetFamily family = WidgetFamily::systemSmall;

    Content content() const;
    Background background() const { return entry.content ? Background::colorBackground : Background::widgetBackground; }
    // The colour background follows the artwork only for the artwork style.
    bool isColorBackgroundEnabled() const {
        return entry.configuration.backgroundStyle == NowPlayingWidgetBackgroundStyleAppEnum::artwork;
    }
    // The content view's skip step in seconds, 15 or 30.
    std::int64_t skipIntervalSeconds() const {
        return entry.configuration.nowPlayingSkipInterval() == WexCore::NowPlayingSkipInterval::skip15Seconds ? 15 : 30;
    }
    // A new one per drawing, over the content's information.
    std::shared_ptr<NowPlayingWidgetKitActionProvider> nowPlayingActions() const;
    WexCore::WidgetFamilySurrogate desktopWidgetFamily() const { return ::WexloWidgetKitExtension::desktopWidgetFamily(family); }
    bool isWidgetKitEntry() const { return true; }
    bool isRedactedAsPlaceholder() const { return entry.isPlaceholder; }
};

} // namespace WexloWidgetKitExtension

/*
 * Chooses what a Now Playing entry shows and makes its button actions, both from the entry alone.
 */
#include "WexloWidgetKitExtension/RootViews/NowPlayingWidgetKitRootView.hpp"

namespace WexloWidgetKitExtension {

NowPlayingWidgetKitRootView::Content NowPlayingWidgetKitRootView::content() const {
    // Tested first, so an error hides any content the entry also carries.
    if (entry.errorMessage) return Content::helperCommunicationError;
    if (!entry.content) return entry.launcherState ? Content::launcher : Content::redactedPlaceholder;
    return Content::nowPlaying;
}

std::shared_ptr<NowPlayingWidgetKitActionProvider> NowPlayingWidgetKitRootView::nowPlayingActions() const {
    // An entry without content still gets a provider, made with no information.
    return std::make_shared<NowPlayingWidgetKitActionProvider>(entry.content ? entry.content->info : std::nullopt);
}

} // namespace WexloWidgetKitExtension

/*
 * Sums up an entry for the log by testing content, launcher and error in that order, so just the
 * first one present is named.
 */
#include "WexloWidgetKitExtension/Timelines/NowPlayingWidgetKitEntry.hpp"

#include <fmt/format.h>

namespace WexloWidgetKitExtension {

std::string NowPlayingWidgetKitEntry::description() const {
    // Content may come without info; it is then logged with an empty id.
    if (content) return fmt::format("\xF0\x9F\x9F\xA2 Now Playing info with ID \"{}\"", content->info ? content->info->id : "");
    if (launcherState) {
        return fmt::format("\xF0\x9F\x9F\xA2 Launcher with {} item(s), {} suggested app(s)",
                           launcherState->recentlyPlayedContent.size(), launcherState->suggestedApps.size());
    }
    if (errorMessage) return fmt::format("\xF0\x9F\x94\xB4 Error: \"{}\"", *errorMessage);
    // Placeholders end here, as they carry none of the three.
    return "\xF0\x9F\x9F\xA1 Nothing? \xF0\x9F\xA4\xB7\xF0\x9F\x8F\xBB\xE2\x99\x82\xEF\xB8\x8F";
}

} // namespace WexloWidgetKitExtension

/*
 * Builds the command intents for one entry's playback buttons from the now-playing info held in
 * `info_`, which may be absent. The skip helpers choose a command, and commandIntent wraps it
 * together with that info.
 */
#include "WexloWidgetKitExtension/Actions/NowPlayingWidgetKitActionProvider.hpp"

#include "WexUI/WexUILog.hpp"

namespace WexloWidgetKitExtension {

using WexNowPlaying::NowPlayingCommand;

std::shared_ptr<SendNowPlayingCommandAppIntent> NowPlayingWidgetKitActionProvider::commandIntent(
    const NowPlayingCommand& command) const {
    // An encoding failure is logged by the entity's constructor and not thrown here, so the intent
    // can carry an entity without text.
    return std::make_shared<SendNowPlayingCommandAppIntent>(NowPlayingCommandAppEntity(command), info_);
}

NowPlayingCommand NowPlayingWidgetKitActionProvider::skipBackCommand(std::int64_t interval) const {
    // Only the plain skip needs a double: without info, an interval of 15 becomes
    // skipBackward(15.0).
    return info_ ? info_->backCommand(interval) : NowPlayingCommand::skipBackward(static_cast<double>(interval));
}

NowPlayingCommand NowPlayingWidgetKitActionProvider::skipForwardCommand(std::int64_t interval) const {
    return info_ ? info_->forwardCommand(interval) : NowPlayingCommand::skipForward(static_cast<double>(interval));
}

void NowPlayingWidgetKitActionProvider::send(const NowPlayingCommand&) const {
    SendUnsupportedError error;
    WexUI::WexUILog::modernWidget().errorLog(error.errorDescription());
    throw error;
}

} // namespace WexloWidgetKitExtension

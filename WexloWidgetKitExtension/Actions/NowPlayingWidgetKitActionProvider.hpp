#pragma once

// The intents behind the Now Playing widget's buttons, for the entry being
// drawn. Buttons run intents; a direct send is refused with an error and
// never ends the process.

#include "WexloWidgetKitExtension/Intents/SendNowPlayingCommandAppIntent.hpp"
#include "now-playing/model/NowPlayingCommand.hpp"
#include "now-playing/model/NowPlayingInfo.hpp"

#include "WexBase/Error.hpp"

#include <cstdint>
#include <memory>
#include <optional>

namespace WexloWidgetKitExtension {

class NowPlayingWidgetKitActionProvider {
public:
    class SendUnsupportedError : public WexBase::Error {
    public:
        SendUnsupportedError() : WexBase::Error("NowPlayingWidgetKitActionProvider doesn't support send()") {}
    };

    explicit NowPlayingWidgetKitActionProvider(std::optional<WexNowPlaying::NowPlayingInfo> info) : info_(std::move(info)) {}

    const std::optional<WexNowPlaying::NowPlayingInfo>& info() const { return info_; }

    std::shared_ptr<SendNowPlayingCommandAppIntent> commandIntent(const WexNowPlaying::NowPlayingCommand& command) const;
    // The item's own skip commands, else plain skips of the interval.
    WexNowPlaying::NowPlayingCommand skipBackCommand(std::int64_t interval) const;
    WexNowPlaying::NowPlayingCommand skipForwardCommand(std::int64_t interval) const;
    // Throws SendUnsupportedError.
    [[noreturn]] void send(const WexNowPlaying::NowPlayingCommand& command) const;

private:
    std::optional<WexNowPlaying::NowPlayingInfo> info_;
};

} // namespace WexloWidgetKitExtension

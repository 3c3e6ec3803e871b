/*
 * Lets through only the playback values that change what is drawn. Each value is reduced by
 * shownOf() to a comparable tuple and held against the last one; a difference is stored and passed
 * to the CoalescedWidgetReload. The subscription shares State, so a late delivery still finds it
 * alive.
 */
#include "helper/Widgets/NowPlayingWidgetReloads.hpp"

#include "helper/Widgets/CoalescedWidgetReload.hpp"

#include "WexBase/UnfairLock.hpp"

#include <string>
#include <tuple>

namespace WexloHelper {

namespace {

// What a Now Playing widget draws of the info; none when nothing plays.
using Shown = std::optional<std::tuple<std::string, std::string, std::string, bool, std::optional<WexBase::Data>>>;

Shown shownOf(const std::optional<WexNowPlaying::NowPlayingInfo>& info) {
    if (!info) return std::nullopt;
    // A missing subtitle becomes empty text, so a change from none to an empty one asks nothing.
    return std::tuple(info->id, info->title, info->subtitle().value_or(""), info->playback.isPlaying(), info->artwork.wrappedValue);
}

} // namespace

struct NowPlayingWidgetReloads::State {
    explicit State(Options& options)
        : reload({.name = "NowPlayingWidgetReloads", .reload = std::move(options.reload), .coalescing = options.coalescing,
                  .clock = options.clock}) {}

    CoalescedWidgetReload reload;
    WexBase::UnfairLock lock;
    Shown last WEX_GUARDED_BY(lock);

    void received(const std::optional<WexNowPlaying::NowPlayingInfo>& info) {
        // Built before the lock is taken, to keep the locked part to the comparison and the store.
        auto shown = shownOf(info);
        WexBase::UnfairLockGuard guard(lock);
        if (shown == last) return;
        last = std::move(shown);
        // Each value is compared with the one before it, not with the one last sent: a pause and
        // resume within the delay asks twice, which the reload merges into one send.
        reload.request();
    }
};

NowPlayingWidgetReloads::NowPlayingWidgetReloads(Options options) : state_(std::make_shared<State>(options)) {
    subscription_ = options.infos.sink([state = state_](const auto& info) { state->received(info); });
}

NowPlayingWidgetReloads::~NowPlayingWidgetReloads() { stop(); }

void NowPlayingWidgetReloads::stop() {
    subscription_.cancel();
    state_->reload.stop();
}

} // namespace WexloHelper

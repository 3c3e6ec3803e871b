#include "helper/Widgets/NowPlayingWidgetReloads.hpp"

#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <string>
#include <tuple>

namespace WexloHelper {

namespace {

// What a Now Playing widget draws of the info; none when nothing plays.
using Shown = std::optional<std::tuple<std::string, std::string, std::string, bool, std::optional<WexBase::Data>>>;

Shown shownOf(const std::optional<WexNowPlaying::NowPlayingInfo>& info) {
    if (!info) return std::nullopt;
    return std::tuple(info->id, info->title, info->subtitle().value_or(""), info->playback.isPlaying(), info->artwork.wrappedValue);
}

} // namespace

struct NowPlayingWidgetReloads::State {
    std::function<void()> reload;
    std::chrono::milliseconds coalescing{};
    explicit State(platform::dispatch::Clock* clock) : queue("NowPlayingWidgetReloads", {.clock = clock}) {}

    platform::dispatch::DispatchQueue queue;
    WexBase::UnfairLock lock;
    Shown last WEX_GUARDED_BY(lock);
    std::optional<platform::dispatch::WorkItem> pending WEX_GUARDED_BY(lock);
    bool stopped WEX_GUARDED_BY(lock) = false;

    void received(const std::optional<WexNowPlaying::NowPlayingInfo>& info) {
        auto shown = shownOf(info);
        WexBase::UnfairLockGuard guard(lock);
        if (stopped || shown == last) return;
        last = std::move(shown);
        if (pending) return;
        pending = queue.asyncAfter(coalescing, [this] {
            {
                WexBase::UnfairLockGuard sending(lock);
                pending.reset();
                if (stopped) return;
            }
            reload();
        });
    }
};

NowPlayingWidgetReloads::NowPlayingWidgetReloads(Options options)
    : state_(std::make_shared<State>(options.clock)) {
    state_->reload = std::move(options.reload);
    state_->coalescing = options.coalescing;
    // The state outlives its queue's work: stop() drains the queue before the state goes.
    subscription_ = options.infos.sink([state = state_.get()](const auto& info) { state->received(info); });
}

NowPlayingWidgetReloads::~NowPlayingWidgetReloads() { stop(); }

void NowPlayingWidgetReloads::stop() {
    subscription_.cancel();
    {
        WexBase::UnfairLockGuard guard(state_->lock);
        if (state_->stopped) return;
        state_->stopped = true;
        if (state_->pending) state_->pending->cancel();
        state_->pending.reset();
    }
    state_->queue.stop();
}

} // namespace WexloHelper

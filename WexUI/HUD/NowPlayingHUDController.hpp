#pragma once

// When the Now Playing HUD shows and when it goes. Qt-free: it hands
// NowPlayingHUDContent to a NowPlayingHUDPresenter.
//
// TRIGGER
// - nowPlayingChanged() takes each state of the local origin's container.
//   The first state it sees is where it starts from; after that, an item
//   whose id differs from the last one seen shows the HUD once it plays,
//   while the preferences allow it:
//     trackChanges (the action-HUD event nowPlaying) is on,
//     no Focus filter switches the Now Playing HUD off, and
//     the playing application is not the active one, unless
//     showForActiveApp is on (Options::activeApplication; none where the
//     desktop does not say which application is active).
// - show() (the "ShowNowPlayingHUD" action) shows the current item whatever
//   those switches say; it answers why it cannot when nothing plays.
//
// GUARANTEES
// - A shown HUD hides after the preferences' hang time (clamped to 2–30 s;
//   3 s when not a number) on the queue's clock, each show starting it
//   again, or at dismiss(). While it shows, changes of its item (artwork
//   arriving, playback pausing) update it without restarting the time.
// - The style and hang time are read at each show.
// - Every public member may be called on any thread; the work runs on the
//   queue given to make(), which is also where the presenter is called.
//
//   auto hud = NowPlayingHUDController::make(mainQueue(), presenter, {.preferences = ..., .current = ...});
//   auto token = center->localContainerPublisher().sink([hud](auto container) { hud->nowPlayingChanged(container); });

#include "WexUI/HUD/NowPlayingHUDPresenter.hpp"

#include "WexUI/Presentation/PresentationTimer.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace WexUI {

struct NowPlayingHUDPreferences {
    bool trackChanges = true;
    bool disabledByFocus = false;
    bool showForActiveApp = false;
    WexCore::NowPlayingHUDStyle style = WexCore::NowPlayingHUDStyle::compact;
    // Seconds.
    double hangTime = 3.0;
};

class NowPlayingHUDController : public std::enable_shared_from_this<NowPlayingHUDController> {
public:
    using Container = WexNowPlaying::NowPlayingContainer;

    struct Options {
        std::function<NowPlayingHUDPreferences()> preferences = [] { return NowPlayingHUDPreferences{}; };
        // The identifier of the application the user works in; none when unknown.
        std::function<std::optional<std::string>()> activeApplication = [] { return std::optional<std::string>(); };
        // The local origin's container now.
        std::function<std::optional<Container>()> current = [] { return std::optional<Container>(); };
    };

    static std::shared_ptr<NowPlayingHUDController> make(platform::dispatch::DispatchQueue queue,
                                                         std::shared_ptr<NowPlayingHUDPresenter> presenter, Options options);

    void nowPlayingChanged(std::optional<Container> container);
    // None when the HUD shows; else the reason.
    std::optional<std::string> show();
    void dismiss();

    // The hang time of these preferences (see GUARANTEES).
    static platform::dispatch::Clock::Duration hangTime(const NowPlayingHUDPreferences& preferences);

private:
    NowPlayingHUDController(platform::dispatch::DispatchQueue queue, std::shared_ptr<NowPlayingHUDPresenter> presenter,
                            Options options);
    // On the queue.
    void changed(const std::optional<Container>& container);
    void present(const Container& container);
    void hide();

    const platform::dispatch::DispatchQueue queue_;
    const std::shared_ptr<NowPlayingHUDPresenter> presenter_;
    const Options options_;
    // Confined to queue_. The last item id seen (none: no item), once a state was seen.
    std::optional<std::optional<std::string>> lastItem_{};
    // The item that changed but has not played yet.
    bool pendingShow_ = false;
    std::optional<NowPlayingHUDContent> shown_{};
    PresentationTimer hideTimer_;
};

} // namespace WexUI

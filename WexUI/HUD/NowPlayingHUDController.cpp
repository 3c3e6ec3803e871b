/*
 * Turns now-playing states and explicit requests into presenter calls. The public methods hop to
 * the queue holding a weak pointer, so work still waiting there does not keep the controller
 * alive. changed() decides whether a new item deserves the HUD, present() draws it and starts the
 * hide timer, and hide() ends both. shown_ mirrors what the presenter was last given, which lets
 * equal content be skipped.
 */
#include "WexUI/HUD/NowPlayingHUDController.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace WexUI {

namespace {

std::optional<std::string> itemOf(const std::optional<WexNowPlaying::NowPlayingContainer>& container) {
    if (!container || !container->nowPlayingInfo || container->nowPlayingInfo->isPlaceholder()) return std::nullopt;
    return container->nowPlayingInfo->id;
}

} // namespace

platform::dispatch::Clock::Duration NowPlayingHUDController::hangTime(const NowPlayingHUDPreferences& preferences) {
    // The finite check comes first because std::clamp hands a NaN straight back. So 1 becomes 2,
    // 45 becomes 30, and NaN or infinity becomes 3.
    const double seconds = std::isfinite(preferences.hangTime) ? std::clamp(preferences.hangTime, 2.0, 30.0) : 3.0;
    return std::chrono::duration_cast<platform::dispatch::Clock::Duration>(std::chrono::duration<double>(seconds));
}

std::shared_ptr<NowPlayingHUDController> NowPlayingHUDController::make(platform::dispatch::DispatchQueue queue,
                                                                       std::shared_ptr<NowPlayingHUDPresenter> presenter,
                                                                       Options options) {
    if (!presenter) throw std::invalid_argument("NowPlayingHUDController needs a presenter");
    return std::shared_ptr<NowPlayingHUDController>(
        new NowPlayingHUDController(std::move(queue), std::move(presenter), std::move(options)));
}

NowPlayingHUDController::NowPlayingHUDController(platform::dispatch::DispatchQueue queue,
                                                 std::shared_ptr<NowPlayingHUDPresenter> presenter, Options options)
    : queue_(std::move(queue)), presenter_(std::move(presenter)), options_(std::move(options)) {}

void NowPlayingHUDController::nowPlayingChanged(std::optional<Container> container) {
    queue_.async([weak = weak_from_this(), container = std::move(container)] {
        if (const auto self = weak.lock()) self->changed(container);
    });
}

std::optional<std::string> NowPlayingHUDController::show() {
    auto container = options_.current();
    // Checked on the caller's thread so that the reason can be returned at once; the same
    // container then travels to the queue.
    if (!itemOf(container)) return "Nothing is playing.";
    queue_.async([weak = weak_from_this(), container = std::move(*container)] {
        if (const auto self = weak.lock()) self->present(container);
    });
    return std::nullopt;
}

void NowPlayingHUDController::dismiss() {
    queue_.async([weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->hide();
    });
}

void NowPlayingHUDController::changed(const std::optional<Container>& container) {
    WEX_ASSERT_ON_QUEUE(queue_);
    const auto item = itemOf(container);
    // The outer optional tells "nothing seen yet" from "seen, without an item". After A, none, A
    // the second A counts as new again, because none was recorded in between.
    const bool isFirst = !lastItem_.has_value();
    const bool isNewItem = !isFirst && *lastItem_ != item;
    lastItem_ = item;
    if (isNewItem) pendingShow_ = item.has_value();
    if (!item) {
        pendingShow_ = false;
        return;
    }
    const bool isPlaying = container->nowPlayingInfo->playback.isPlaying();
    if (pendingShow_ && isPlaying) {
        // Cleared before the preferences are read: a change they suppress is used up, and resuming
        // the same item later does not bring the HUD up.
        pendingShow_ = false;
        const auto preferences = options_.preferences();
        if (!preferences.trackChanges || preferences.disabledByFocus) return;
        if (!preferences.showForActiveApp && container->process) {
            const auto active = options_.activeApplication();
            if (active && *active == container->process->displayBundleIdentifier()) return;
        }
        return present(*container);
    }
    // Its item changed while it shows: the HUD follows, keeping its time.
    if (shown_ && shown_->itemID == *item) {
        auto content = NowPlayingHUDContent::make(*container, shown_->style);
        if (content && content != shown_) {
            shown_ = std::move(content);
            presenter_->show(*shown_);
        }
    }
}

void NowPlayingHUDController::present(const Container& container) {
    WEX_ASSERT_ON_QUEUE(queue_);
    const auto preferences = options_.preferences();
    auto content = NowPlayingHUDContent::make(container, preferences.style);
    if (!content) return;
    // Equal content is not sent to the presenter again, but the hang time still starts over.
    if (content != shown_) {
        shown_ = std::move(content);
        presenter_->show(*shown_);
    }
    hideTimer_.restart(queue_, hangTime(preferences), weak_from_this(), &NowPlayingHUDController::hide);
}

void NowPlayingHUDController::hide() {
    WEX_ASSERT_ON_QUEUE(queue_);
    // Both the timer and dismiss() end here; cancelling keeps an early dismissal from leaving a
    // timer that would cut the next show short.
    hideTimer_.cancel();
    if (!shown_) return;
    shown_.reset();
    presenter_->hide();
}

} // namespace WexUI

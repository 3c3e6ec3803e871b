/*
 * Keeps readings, recorded writes and observers in memory, guarded by one lock that each method
 * takes for itself. What the test puts in comes back from the read methods, while brightness and
 * night light writes land in lists and leave the readings as they were. The theme is the
 * exception, since a write changes the value that is read. No setter notifies observers; only
 * send() does. A shared_ptr must own the object before observe() is called, because cancelling
 * goes through weak_from_this().
 */
#pragma once

// DisplayServices that tests drive: set the readings, send events, read the
// writes back. Writes are only recorded: the system's report of a write is
// an event the test sends. send() delivers synchronously, on the caller's
// thread.
//
//   auto services = std::make_shared<MemoryDisplayServices>();
//   services->setDisplay(1, {.canChangeBrightness = true, .brightness = 0.4F});
//   services->send({DisplayEvent::DisplayChanged{1, {true, 0.5F, 0.5F}}});

#include "platform/display/DisplayServices.hpp"

#include "WexBase/UnfairLock.hpp"

#include <map>
#include <memory>
#include <utility>

namespace platform::display {

class MemoryDisplayServices final : public DisplayServices,
                                    public std::enable_shared_from_this<MemoryDisplayServices> {
public:
    std::vector<std::uint32_t> displayList() override {
        WexBase::UnfairLockGuard guard(lock_);
        return displayList_;
    }
    std::optional<DisplayReading> readDisplay(std::uint32_t displayID) override {
        WexBase::UnfairLockGuard guard(lock_);
        const auto found = displays_.find(displayID);
        // Looks only at the readings, so a display left out of the list can still be read, and a
        // listed one without a reading gives none.
        if (found == displays_.end()) return std::nullopt;
        return found->second;
    }
    void setDisplayBrightness(std::uint32_t displayID, float level) override {
        WexBase::UnfairLockGuard guard(lock_);
        // The level is kept as given, neither clamped nor checked, so a test sees exactly what the
        // caller asked for.
        displayWrites_.emplace_back(displayID, level);
    }

    std::vector<std::uint32_t> keyboardIDs() override {
        WexBase::UnfairLockGuard guard(lock_);
        // The map orders the IDs, so they come out ascending whatever order the test added them
        // in.
        std::vector<std::uint32_t> ids;
        for (const auto& [id, reading] : keyboards_) ids.push_back(id);
        return ids;
    }
    std::optional<KeyboardReading> readKeyboard(std::uint32_t keyboardID) override {
        WexBase::UnfairLockGuard guard(lock_);
        const auto found = keyboards_.find(keyboardID);
        if (found == keyboards_.end()) return std::nullopt;
        return found->second;
    }
    void setKeyboardBrightness(std::uint32_t keyboardID, float level) override {
        WexBase::UnfairLockGuard guard(lock_);
        keyboardWrites_.emplace_back(keyboardID, level);
    }

    bool supportsNightLight() override {
        WexBase::UnfairLockGuard guard(lock_);
        return nightLightSupported_;
    }
    std::optional<NightLightStatus> readNightLight() override {
        WexBase::UnfairLockGuard guard(lock_);
        return nightLight_;
    }
    void setNightLightActive(bool active) override {
        WexBase::UnfairLockGuard guard(lock_);
        nightLightWrites_.push_back(active);
    }

    bool hasThemeFunctions() override {
        WexBase::UnfairLockGuard guard(lock_);
        // One optional carries both answers: having a value is what support means, so theme()
        // gives none exactly when this is false.
        return theme_.has_value();
    }
    std::optional<std::int32_t> theme() override {
        WexBase::UnfairLockGuard guard(lock_);
        return theme_;
    }
    void setTheme(std::int32_t theme) override {
        WexBase::UnfairLockGuard guard(lock_);
        // A write without theme support is dropped; storing it would switch hasThemeFunctions() to
        // true. It is not recorded, so tests read it back through theme().
        if (theme_) theme_ = theme;
    }

    [[nodiscard]] WexBase::Cancellable observe(std::function<void(const DisplayEvent&)> observer) override {
        WexBase::UnfairLockGuard guard(lock_);
        const auto id = nextObserver_++;
        observers_[id] = std::make_shared<std::function<void(const DisplayEvent&)>>(std::move(observer));
        return WexBase::Cancellable([weak = weak_from_this(), id] {
            if (auto self = weak.lock()) {
                WexBase::UnfairLockGuard guard(self->lock_);
                self->observers_.erase(id);
            }
        });
    }

    // --- the test's side

    // Adds or replaces a display; a new one joins the list.
    void setDisplay(std::uint32_t displayID, DisplayReading reading) {
        WexBase::UnfairLockGuard guard(lock_);
        // Newness is judged by the readings, which setDisplayList() leaves alone: after
        // setDisplay(1, ...) and setDisplayList({}), another setDisplay(1, ...) updates the
        // reading but does not list it again.
        if (!displays_.contains(displayID)) displayList_.push_back(displayID);
        displays_[displayID] = reading;
    }
    // The list as the system reports it; readings stay.
    void setDisplayList(std::vector<std::uint32_t> ids) {
        WexBase::UnfairLockGuard guard(lock_);
        displayList_ = std::move(ids);
    }
    void setKeyboard(std::uint32_t keyboardID, KeyboardReading reading) {
        WexBase::UnfairLockGuard guard(lock_);
        keyboards_[keyboardID] = reading;
    }
    void setNightLight(bool supported, std::optional<NightLightStatus> status) {
        WexBase::UnfairLockGuard guard(lock_);
        // The two values are independent: a test may report support and still have no status to
        // read.
        nightLightSupported_ = supported;
        nightLight_ = status;
    }
    // None: no theme functions.
    void setThemeSupport(std::optional<std::int32_t> theme) {
        WexBase::UnfairLockGuard guard(lock_);
        theme_ = theme;
    }

    void send(const DisplayEvent& event) {
        // The copied pointers keep each function alive while it runs, even if it cancels itself
        // and its map entry is erased. Calling outside the lock lets an observer read, write or
        // subscribe here; one added during the round first hears the next event.
        std::vector<std::shared_ptr<std::function<void(const DisplayEvent&)>>> snapshot;
        {
            WexBase::UnfairLockGuard guard(lock_);
            for (const auto& [id, observer] : observers_) snapshot.push_back(observer);
        }
        for (const auto& observer : snapshot) (*observer)(event);
    }

    std::vector<std::pair<std::uint32_t, float>> displayWrites() const {
        WexBase::UnfairLockGuard guard(lock_);
        return displayWrites_;
    }
    std::vector<std::pair<std::uint32_t, float>> keyboardWrites() const {
        WexBase::UnfairLockGuard guard(lock_);
        return keyboardWrites_;
    }
    std::vector<bool> nightLightWrites() const {
        WexBase::UnfairLockGuard guard(lock_);
        return nightLightWrites_;
    }
    // Falls when a subscription is cancelled, so a test can check that its owner let go.
    std::size_t observerCount() const {
        WexBase::UnfairLockGuard guard(lock_);
        return observers_.size();
    }

private:
    mutable WexBase::UnfairLock lock_;
    std::vector<std::uint32_t> displayList_ WEX_GUARDED_BY(lock_);
    std::map<std::uint32_t, DisplayReading> displays_ WEX_GUARDED_BY(lock_);
    std::map<std::uint32_t, KeyboardReading> keyboards_ WEX_GUARDED_BY(lock_);
    bool nightLightSupported_ WEX_GUARDED_BY(lock_) = false;
    std::optional<NightLightStatus> nightLight_ WEX_GUARDED_BY(lock_);
    std::optional<std::int32_t> theme_ WEX_GUARDED_BY(lock_);
    std::vector<std::pair<std::uint32_t, float>> displayWrites_ WEX_GUARDED_BY(lock_);
    std::vector<std::pair<std::uint32_t, float>> keyboardWrites_ WEX_GUARDED_BY(lock_);
    std::vector<bool> nightLightWrites_ WEX_GUARDED_BY(lock_);
    std::map<std::uint64_t, std::shared_ptr<std::function<void(const DisplayEvent&)>>> observers_ WEX_GUARDED_BY(lock_);
    // Counts up without reusing an ID, so a late cancel cannot erase another observer's entry, and
    // delivery follows the order of subscription.
    std::uint64_t nextObserver_ WEX_GUARDED_BY(lock_) = 0;
};

} // namespace platform::display

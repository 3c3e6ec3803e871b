#pragma once

// An event tap that tests drive: deliver() hands an event to the tap's
// callback on the thread running run() and returns the verdict, as a device
// read would; disableBySystem() and invalidate() play the system's part.

#include "platform/inputtap/EventTap.hpp"

#include "WexBase/UnfairLock.hpp"

#include <condition_variable>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace platform::inputtap {

class FakeEventTap final : public EventTap {
public:
    explicit FakeEventTap(Callback callback);

    void run() override;
    void stop() override;
    void setEnabled(bool enabled) override;
    void invalidate() override;
    void setInvalidationCallback(InvalidationCallback callback) override;

    // Runs the event through the tap and waits for its verdict: the
    // callback's, pass while the tap is disabled, nullopt once the tap has
    // stopped.
    std::optional<TapVerdict> deliver(const TapEvent& event);
    // The same without waiting (for a callback that blocks).
    void post(const TapEvent& event);
    // Disables the tap as the system does: the callback sees an event of
    // `type` (a tapDisabledBy... type) and the tap passes everything after.
    void disableBySystem(TapEventType type);

    bool isEnabled() const;
    bool isRunning() const;
    int enableCount() const;
    int invalidationCount() const;

private:
    struct Pending;
    std::shared_ptr<Pending> enqueue(const TapEvent& event, bool disables);

    Callback callback_;
    mutable WexBase::UnfairLock lock_;
    std::condition_variable_any changed_;
    std::deque<std::shared_ptr<Pending>> queue_ WEX_GUARDED_BY(lock_);
    InvalidationCallback onInvalidated_ WEX_GUARDED_BY(lock_);
    bool enabled_ WEX_GUARDED_BY(lock_) = true;
    bool running_ WEX_GUARDED_BY(lock_) = false;
    bool stopped_ WEX_GUARDED_BY(lock_) = false;
    int enableCount_ WEX_GUARDED_BY(lock_) = 0;
    int invalidationCount_ WEX_GUARDED_BY(lock_) = 0;
};

// Makes FakeEventTaps; placements in `failing` make none.
class FakeEventTapFactory final : public EventTapFactory {
public:
    explicit FakeEventTapFactory(std::set<TapPlacement> failing = {});

    std::shared_ptr<EventTap> create(TapPlacement placement, EventTap::Callback callback) override;

    // Every tap made, oldest first.
    std::vector<std::shared_ptr<FakeEventTap>> taps() const;
    std::vector<TapPlacement> attempts() const;

private:
    std::set<TapPlacement> failing_;
    mutable WexBase::UnfairLock lock_;
    std::vector<std::shared_ptr<FakeEventTap>> taps_ WEX_GUARDED_BY(lock_);
    std::vector<TapPlacement> attempts_ WEX_GUARDED_BY(lock_);
};

} // namespace platform::inputtap

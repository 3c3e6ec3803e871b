#pragma once

// An event tap: sees key events before the desktop does and lets its callback
// pass or swallow each. Made by an EventTapFactory at a placement; the
// evdev factory (EvdevTapFactory) grabs media-key devices and re-emits what
// passes through uinput clones, the fake (TestSupport/FakeEventTap) is driven
// by tests.
//
// Guarantees:
// - run() delivers events to the callback on the calling thread, one at a
//   time, until stop() (from any thread) or until the tap is invalidated.
// - A disabled tap passes every event unexamined. When the system disables
//   it, the callback first receives a tapDisabledBy... event. setEnabled(true)
//   enables it again.
// - invalidate() releases the devices (any thread) and then calls the
//   invalidation callback once, with the tap; a tap that fails on its own
//   (a device write or its read loop) invalidates itself the same way.
//
//   auto tap = factory.create(TapPlacement::hid, [](const TapEvent& e) { return TapVerdict::pass; });
//   tap->setInvalidationCallback([](EventTap& tap) { ... });
//   tap->run();

#include "platform/inputtap/TapEvent.hpp"

#include <functional>
#include <memory>

namespace platform::inputtap {

// Where a tap sits: on the input devices ("HID"), or in the desktop session.
enum class TapPlacement { hid, session };

class EventTap {
public:
    using Callback = std::function<TapVerdict(const TapEvent&)>;
    using InvalidationCallback = std::function<void(EventTap&)>;

    virtual ~EventTap() = default;

    virtual void run() = 0;
    virtual void stop() = 0;
    virtual void setEnabled(bool enabled) = 0;
    virtual void invalidate() = 0;
    virtual void setInvalidationCallback(InvalidationCallback callback) = 0;
};

class EventTapFactory {
public:
    virtual ~EventTapFactory() = default;
    // A new enabled tap, or nullptr when none can be made at that placement.
    virtual std::shared_ptr<EventTap> create(TapPlacement placement, EventTap::Callback callback) = 0;
};

} // namespace platform::inputtap

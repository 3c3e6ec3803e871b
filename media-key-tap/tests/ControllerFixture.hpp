/*
 * Gives the controller tests short builders for tap events and a fixture that owns the fake
 * factory, the controller and the recorded presses. A test sets up the controller, installs the
 * tap, feeds events through tap() and compares presses() with what it expects.
 */
#pragma once

// A controller over a fake event tap, recording the presses its handler gets.

#include "media-key-tap/KeyInterceptorController.hpp"

#include "platform/inputtap/TestSupport/FakeEventTap.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace KeyInterceptor {

// Packs key type, state and repeat mark into data1 through auxControlData, the same helper the
// FIFO tap uses.
inline platform::inputtap::TapEvent auxEvent(std::int64_t keyType, std::uint32_t state, bool isRepeat = false,
                                             std::uint64_t flags = 0, std::uint64_t sender = 0) {
    return {.type = platform::inputtap::TapEventType::systemDefined,
            .subtype = platform::inputtap::kAuxControlButtonsSubtype,
            .data1 = platform::inputtap::auxControlData(static_cast<std::uint32_t>(keyType), state, isRepeat),
            .flags = flags,
            .senderID = sender};
}
// Flags come before isRepeat here, the other way round from auxEvent: a plain repeat is auxDown(2,
// 0, true).
inline platform::inputtap::TapEvent auxDown(std::int64_t keyType, std::uint64_t flags = 0, bool isRepeat = false) {
    return auxEvent(keyType, platform::inputtap::kAuxKeyDown, isRepeat, flags);
}
inline platform::inputtap::TapEvent auxUp(std::int64_t keyType) {
    return auxEvent(keyType, platform::inputtap::kAuxKeyUp);
}
inline platform::inputtap::TapEvent keyEvent(bool down, std::int64_t keyCode, std::uint64_t flags = 0,
                                             bool autorepeat = false) {
    return {.type = down ? platform::inputtap::TapEventType::keyDown : platform::inputtap::TapEventType::keyUp,
            .keyCode = keyCode,
            .autorepeat = autorepeat,
            .flags = flags};
}

class ControllerFixture : public ::testing::Test {
protected:
    // Placements in failing are those the fake factory refuses to create; the default lets them
    // succeed.
    explicit ControllerFixture(std::set<platform::inputtap::TapPlacement> failing = {},
                               platform::dispatch::Clock clock = platform::dispatch::Clock::steady())
        : factory(std::make_shared<platform::inputtap::FakeEventTapFactory>(std::move(failing))),
          controller(KeyInterceptorController::create(
              factory, [this](const Press& press) { record(press); }, std::move(clock))) {}
    // The tap must go first: mutex_ and presses_ are declared after controller, so they are
    // destroyed before it, and the handler writes to both.
    ~ControllerFixture() override { controller->removeTap(); }

    // The newest tap made by the factory, whichever controller asked for it, or null before the
    // first install.
    std::shared_ptr<platform::inputtap::FakeEventTap> tap() {
        const auto taps = factory->taps();
        return taps.empty() ? nullptr : taps.back();
    }
    // Returns a copy taken under the lock, since the handler may record from another thread while
    // the test reads.
    std::vector<Press> presses() {
        const std::lock_guard lock(mutex_);
        return presses_;
    }

    std::shared_ptr<platform::inputtap::FakeEventTapFactory> factory;
    std::shared_ptr<KeyInterceptorController> controller;

private:
    void record(const Press& press) {
        const std::lock_guard lock(mutex_);
        presses_.push_back(press);
    }

    std::mutex mutex_;
    std::vector<Press> presses_;
};

} // namespace KeyInterceptor

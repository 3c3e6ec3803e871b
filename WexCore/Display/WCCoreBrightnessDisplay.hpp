#pragma once

// One display as the brightness client sees it: its ID and four observable
// values. Whoever holds the record can follow each value's changes; only the
// client changes them.

#include "WexFoundation/Concurrency/Published.hpp"

#include <cstdint>

namespace WexCore {

class WCCoreBrightnessDisplay {
public:
    WCCoreBrightnessDisplay(std::uint64_t displayID, bool available, bool canChangeBrightness, float brightness,
                            float userBrightness)
        : available(available), canChangeBrightness(canChangeBrightness), brightness(brightness),
          userBrightness(userBrightness), displayID_(displayID) {}
    WCCoreBrightnessDisplay(const WCCoreBrightnessDisplay&) = delete;
    WCCoreBrightnessDisplay& operator=(const WCCoreBrightnessDisplay&) = delete;

    std::uint64_t displayID() const { return displayID_; }

    // Copies the four values (not the ID) from another record, one at a
    // time, so the followers of each value hear of it.
    void updateWithDisplay(const WCCoreBrightnessDisplay& other) {
        available.set(other.available.value());
        canChangeBrightness.set(other.canChangeBrightness.value());
        brightness.set(other.brightness.value());
        userBrightness.set(other.userBrightness.value());
    }

    WexFoundation::Published<bool> available;
    WexFoundation::Published<bool> canChangeBrightness;
    WexFoundation::Published<float> brightness;
    WexFoundation::Published<float> userBrightness;

private:
    const std::uint64_t displayID_;
};

} // namespace WexCore

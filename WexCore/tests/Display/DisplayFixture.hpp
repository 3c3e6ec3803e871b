#pragma once

// The brightness client over in-memory display services, with the main queue
// on a manual clock: a built-in display (ID 1) at 0.4, an external one (ID 2)
// that cannot be dimmed, one keyboard light and a night light on a schedule.

#include "WexCore/Display/WCCoreBrightnessClient.hpp"
#include "WexCore/tests/SystemState/SystemStateFixture.hpp"
#include "platform/display/TestSupport/MemoryDisplayServices.hpp"

namespace WexCore::testing {

using platform::display::DisplayEvent;
using platform::display::DisplayReading;
using platform::display::KeyboardReading;
using platform::display::NightLightStatus;

inline NightLightStatus scheduledNightLight(std::int32_t mode = 2) {
    return {.userEnabled = true, .active = false, .sunScheduleSupported = true, .mode = mode, .from = {22, 0}, .to = {7, 0}};
}

class DisplayFixture : public MainQueueOnManualClock {
protected:
    DisplayFixture() {
        services->setDisplay(1, {.canChangeBrightness = true, .brightness = 0.4F});
        services->setDisplay(2, {.canChangeBrightness = false, .brightness = 0});
        services->setKeyboard(7, {.saturated = false, .brightness = 0.25F});
        services->setNightLight(true, scheduledNightLight());
    }

    std::shared_ptr<platform::display::MemoryDisplayServices> services =
        std::make_shared<platform::display::MemoryDisplayServices>();
    std::shared_ptr<WCCoreBrightnessClient> client = WCCoreBrightnessClient::make({.services = services});
};

} // namespace WexCore::testing

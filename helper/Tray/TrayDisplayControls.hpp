#pragma once

// The tray's display controls over the display features controller, in the
// menu after the devices:
//   "Night Light" (trayNightLight), checked while the night light is on;
//   choosing it switches it. Shown while the desktop has a night light,
//   disabled while the user has it off in the desktop's settings.
//   "Keyboard Backlight" (trayKeyboardBacklight), a menu of levels
//   (trayKeyboardLevel: "Off", "25 %", "50 %", "75 %", "100 %"), the one
//   nearest the light's level checked; choosing one sets it. Shown while the
//   computer has a keyboard light, disabled while it cannot be changed.
//
// GUARANTEES
// - Made, used and destroyed on the main thread, where the controller's
//   values change; the entries follow every change of them.
// - The tray outlives this object; destroying it takes its entries out.
//
//   TrayDisplayControls display(*tray, runtime.displayFeatures());

#include <memory>

namespace WexCore {
class DisplayFeaturesController;
}

namespace WexloHelper {

class HelperTray;

class TrayDisplayControls {
public:
    static constexpr float kLevels[] = {0.0F, 0.25F, 0.5F, 0.75F, 1.0F};

    TrayDisplayControls(HelperTray& tray, std::shared_ptr<WexCore::DisplayFeaturesController> features);
    ~TrayDisplayControls();
    TrayDisplayControls(const TrayDisplayControls&) = delete;
    TrayDisplayControls& operator=(const TrayDisplayControls&) = delete;

private:
    struct Entries;
    std::shared_ptr<Entries> entries_;
};

} // namespace WexloHelper

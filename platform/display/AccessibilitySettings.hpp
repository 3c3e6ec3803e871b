#pragma once

// The desktop's accessibility choices that change how windows look: reduced
// motion (GNOME's "enable-animations" off), reduced transparency (its
// high-contrast setting) and a running screen reader (the accessibility
// bus's org.a11y.Status ScreenReaderEnabled).
//
// GUARANTEES
// - Readings never throw; a missing schema, key or bus service reads false.
// - observe() calls back, on a thread of the settings' own, after any of the
//   three changes; only signals from the accessibility bus's owner count.
//   The token ends the registration.

#include "WexBase/Cancellable.hpp"

#include <functional>
#include <memory>
#include <string>

namespace platform::display {

class AccessibilitySettings {
public:
    virtual ~AccessibilitySettings() = default;
    virtual bool reduceMotion() const = 0;
    virtual bool reduceTransparency() const = 0;
    virtual bool isScreenReaderRunning() const = 0;
    [[nodiscard]] virtual WexBase::Cancellable observe(std::function<void()> changed) = 0;
};

struct AccessibilityOptions {
    std::string interfaceSchema = "org.gnome.desktop.interface";
    std::string a11yInterfaceSchema = "org.gnome.desktop.a11y.interface";
};

// GSettings and the session bus; the process's own, made on first use, by shared().
std::shared_ptr<AccessibilitySettings> makeLinuxAccessibilitySettings(const AccessibilityOptions& options);
std::shared_ptr<AccessibilitySettings> sharedAccessibilitySettings();

} // namespace platform::display

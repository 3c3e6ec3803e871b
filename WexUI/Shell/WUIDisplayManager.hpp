#pragma once

// The settings application's display manager, in its least form: the
// settings application activates it once at launch; nothing on this system
// needs it to watch the screens yet, so activation is recorded and logged.
//
//   WUIDisplayManager displays;   // made by the settings application's runtime
//   displays.activate();

#include <atomic>
#include <memory>

namespace WexUI {

class WUIDisplayManager {
public:
    virtual ~WUIDisplayManager() = default;

    // Once; later calls do nothing.
    virtual void activate();
    bool isActive() const { return active_; }

private:
    std::atomic<bool> active_{false};
};

} // namespace WexUI

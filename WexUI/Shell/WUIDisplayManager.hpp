#pragma once

// The settings application's display manager, in its least form: the
// settings application activates it once at launch; nothing on this system
// needs it to watch the screens yet, so activation is recorded and logged.
//
//   WUIDisplayManager::shared()->activate();

#include "WexBase/SharedInstance.hpp"

#include <atomic>
#include <memory>

namespace WexUI {

class WUIDisplayManager {
public:
    virtual ~WUIDisplayManager() = default;

    static std::shared_ptr<WUIDisplayManager> shared() { return sharedInstance().get(); }
    static WexBase::SharedInstance<WUIDisplayManager>& sharedInstance();

    // Once; later calls do nothing.
    virtual void activate();
    bool isActive() const { return active_; }

private:
    std::atomic<bool> active_{false};
};

} // namespace WexUI

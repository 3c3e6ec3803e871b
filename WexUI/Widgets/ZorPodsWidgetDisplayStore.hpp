#pragma once

// The headset the headset widget last showed live, so that its placeholder
// shows the same headset. Kept in memory and, for the next process, in the
// app-group suite under kLastDisplayedDeviceKey as the device's binary
// property list.
//
// GUARANTEES
// - record() replaces the kept device in memory and in the suite (one key,
//   one write, none when the suite holds the same bytes already); a device
//   that cannot be encoded is kept in memory only.
// - lastDisplayedDevice() answers the memory's device, else the suite's when
//   it decodes as a device and is at most kMaximumRecordSize bytes (the
//   suite is written by any process of the user); anything else is none.
// - Any thread.
//
//   ZorPodsWidgetDisplayStore store(wexloGroupDefaults());
//   store.record(device);
//   auto last = store.lastDisplayedDevice();

#include "WexFoundation/Device/Device.hpp"

#include "WexBase/SharedInstance.hpp"
#include "WexBase/UnfairLock.hpp"

#include <cstddef>
#include <memory>
#include <optional>

namespace platform::defaults {
class Defaults;
}

namespace WexUI {

class ZorPodsWidgetDisplayStore {
public:
    static constexpr const char* kLastDisplayedDeviceKey = "ZorPodsWidget.lastDisplayedDevice";
    static constexpr std::size_t kMaximumRecordSize = 256 * 1024;

    // The suite outlives the store.
    explicit ZorPodsWidgetDisplayStore(platform::defaults::Defaults& suite);

    // What the extension's runtime installed; fails loudly when nothing is.
    static std::shared_ptr<ZorPodsWidgetDisplayStore> shared() { return sharedInstance().get(); }
    static WexBase::SharedInstance<ZorPodsWidgetDisplayStore>& sharedInstance();

    std::optional<WexFoundation::Device> lastDisplayedDevice() const;
    void record(const WexFoundation::Device& device);

private:
    platform::defaults::Defaults& suite_;
    mutable WexBase::UnfairLock lock_;
    std::optional<WexFoundation::Device> device_ WEX_GUARDED_BY(lock_);
};

} // namespace WexUI

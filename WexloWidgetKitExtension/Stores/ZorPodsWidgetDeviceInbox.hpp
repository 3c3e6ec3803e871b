#pragma once

// The headset widget's inbox: the device a widget's listening-mode change
// gave back, kept in the app-group defaults for five seconds so that the
// headset widget's next timeline shows it before the helper's own answer
// catches up.
//
// GUARANTEES
// - store() writes the device's bytes and the date in one defaults write, so
//   no reader (in this process or another) pairs a new date with old data;
//   storing none removes both keys in one write.
// - retrieveDevice() answers the device only while 0 <= age < 5.0 s on the
//   injected wall clock: a date in the future (the clock was set back) is
//   stale. A record that does not decode as a device, or is larger than
//   kMaximumRecordSize, is logged and answered with none.
// - Any thread; the defaults suite serialises its reads and writes.
//
//   ZorPodsWidgetDeviceInbox inbox({.defaults = wexloGroupDefaults()});
//   inbox.store(device);
//   if (auto recent = inbox.retrieveDevice()) show(*recent);

#include "WexFoundation/Device/Device.hpp"
#include "WexFoundation/Logging/DiskLog.hpp"
#include "platform/defaults/Defaults.hpp"

#include "WexBase/Date.hpp"
#include "WexBase/SharedInstance.hpp"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

namespace WexloWidgetKitExtension {

class ZorPodsWidgetDeviceInbox {
public:
    static constexpr const char* kDeviceKey = "ZorPodsWidget.inboxDevice";
    static constexpr const char* kDeviceDateKey = "ZorPodsWidget.inboxDevice.date";
    static constexpr double kDeviceValidityInSeconds = 5.0;
    // A stored device is a few kilobytes; anything far larger is not ours.
    static constexpr std::size_t kMaximumRecordSize = 256 * 1024;

    struct Options {
        // The app-group suite; it outlives the inbox.
        platform::defaults::Defaults& defaults;
        std::function<WexBase::Date()> now = [] { return WexBase::Date::now(); };
    };

    explicit ZorPodsWidgetDeviceInbox(Options options);

    // What the extension's runtime installed; fails loudly when nothing is.
    static std::shared_ptr<ZorPodsWidgetDeviceInbox> shared() { return sharedInstance().get(); }
    static WexBase::SharedInstance<ZorPodsWidgetDeviceInbox>& sharedInstance();

    void store(const std::optional<WexFoundation::Device>& device);
    std::optional<WexFoundation::Device> retrieveDevice() const;

private:
    platform::defaults::Defaults& defaults_;
    const std::function<WexBase::Date()> now_;
    const WexFoundation::DiskLog logger_;
};

} // namespace WexloWidgetKitExtension

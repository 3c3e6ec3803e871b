/*
 * Remembers a device in a member for this process and as encoded bytes in the suite for a later
 * one. The lock covers the member alone; suite access, encoding and decoding run after it is
 * released.
 */
#include "WexUI/Widgets/ZorPodsWidgetDisplayStore.hpp"

#include "WexUI/WexUILog.hpp"
#include "WexFoundation/XPC/PropertyListCoders.hpp"
#include "platform/defaults/Defaults.hpp"


namespace WexUI {

ZorPodsWidgetDisplayStore::ZorPodsWidgetDisplayStore(platform::defaults::Defaults& suite) : suite_(suite) {}

WexBase::SharedInstance<ZorPodsWidgetDisplayStore>& ZorPodsWidgetDisplayStore::sharedInstance() {
    static WexBase::SharedInstance<ZorPodsWidgetDisplayStore> instance;
    return instance;
}

std::optional<WexFoundation::Device> ZorPodsWidgetDisplayStore::lastDisplayedDevice() const {
    {
        WexBase::UnfairLockGuard guard(lock_);
        if (device_) return device_;
    }
    // A device decoded from the suite is not copied into device_, so until record() is called each
    // call reads and decodes again.
    const auto bytes = suite_.dataForKey(kLastDisplayedDeviceKey);
    if (!bytes) return std::nullopt;
    try {
        // Checked before decoding, and thrown inside the try so that an oversized record takes the
        // same path as a broken one: a log line and no device.
        if (bytes->size() > kMaximumRecordSize) throw std::length_error("oversized");
        return WexFoundation::PropertyListDecoder::xpc().decode<WexFoundation::Device>(*bytes);
    } catch (const std::exception&) {
        WexUILog::modernWidget().errorLog("[ModernZorPods] The last displayed device does not decode");
        return std::nullopt;
    }
}

void ZorPodsWidgetDisplayStore::record(const WexFoundation::Device& device) {
    {
        WexBase::UnfairLockGuard guard(lock_);
        // Set before encoding, so the early return on a failed encoding still leaves the new
        // device readable in this process.
        device_ = device;
    }
    WexBase::Data bytes;
    try {
        bytes = WexFoundation::PropertyListEncoder::xpc().encode(device);
    } catch (const std::exception&) {
        WexUILog::modernWidget().errorLog("[ModernZorPods] The displayed device does not encode");
        return;
    }
    // Each timeline records the device it shows, mostly the same one again:
    // the suite is written only when it holds something else.
    if (suite_.dataForKey(kLastDisplayedDeviceKey) == bytes) return;
    suite_.setValue(WexBase::Value(std::move(bytes)), kLastDisplayedDeviceKey);
}

} // namespace WexUI

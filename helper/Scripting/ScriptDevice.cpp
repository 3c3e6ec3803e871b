/*
 * Looks the device up in the feed on each call and caches nothing, so two calls may differ.
 */
#include "helper/Scripting/ScriptDevice.hpp"

namespace WexloHelper {

WexFoundation::Device ScriptDevice::currentDevice() const {
    if (auto live = feed_->device(snapshot_.id)) return std::move(*live);
    if (auto live = feed_->device(WexFoundation::WCBluetoothAddress(snapshot_.address))) return std::move(*live);
    return snapshot_;
}

} // namespace WexloHelper

#pragma once

// The dictionary's device object: a snapshot taken when the object was made,
// never changed, and its current device, found anew on each use: the live
// device with the snapshot's identifier, else the live device at the
// snapshot's address, else the snapshot itself.

#include "WexFoundation/Device/Device.hpp"
#include "WexUI/Coordinator/WexDeviceFeed.hpp"

#include <memory>

namespace WexloHelper {

class ScriptDevice {
public:
    // feed: the live devices (non-null).
    ScriptDevice(WexFoundation::Device snapshot, std::shared_ptr<const WexUI::WexDeviceFeed> feed)
        : snapshot_(std::move(snapshot)), feed_(std::move(feed)) {}

    const WexFoundation::Device& snapshot() const { return snapshot_; }
    WexFoundation::Device currentDevice() const;

private:
    WexFoundation::Device snapshot_;
    std::shared_ptr<const WexUI::WexDeviceFeed> feed_;
};

} // namespace WexloHelper

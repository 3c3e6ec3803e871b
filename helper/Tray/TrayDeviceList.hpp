#pragma once

// The live devices the tray lists, kept from the feeds' events: a found or
// changed device is (re)placed under its id, a lost one removed.
//
// GUARANTEES
// - devices() lists each live device once, ordered by feed (headsets,
//   mobile devices, accessories) and then by name, so the menu does not
//   jump when a battery level changes.
// - Not thread-safe: used on the main queue only.

#include "WexCore/Feeds/DeviceFeedEvent.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace WexloHelper {

class TrayDeviceList {
public:
    void apply(const WexCore::DeviceFeedEvent& event);
    std::vector<WexFoundation::Device> devices() const;

private:
    std::map<std::pair<WexCore::DeviceFeedKind, std::string>, WexFoundation::Device> devices_;
};

} // namespace WexloHelper

#pragma once

// Accepts the service's connection and ends the process when its client
// goes (WexFoundation::InstanceServiceDelegate), logging through
// DiskLog::audio() with the prefix "ServiceDelegate".

#include "WexFoundation/XPC/InstanceServiceDelegate.hpp"

#include <functional>

namespace HeadsetConnector {

class HeadsetConnectorServiceDelegate final : public WexFoundation::InstanceServiceDelegate {
public:
    explicit HeadsetConnectorServiceDelegate(std::function<void(int)> exit);
};

} // namespace HeadsetConnector

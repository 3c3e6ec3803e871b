#pragma once

// The product's configuration of the XPC layer: its one text setting is the
// foundation framework's log subsystem, vendor prefix + ".WexFoundation".
// The settings application and the HUD suppression service make it current
// (makeCurrent()) before they use the layer.

#include "platform/xpc/XPCLogConfig.hpp"

namespace WexFoundation {

struct XPCLatchConfig : platform::xpc::XPCLogConfig {
    static const XPCLatchConfig& wexloConfig();
};

} // namespace WexFoundation

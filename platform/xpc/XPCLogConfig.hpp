#pragma once

// The process-wide configuration of the XPC layer: the unified-log subsystem
// under which the layer logs (its connections, refused peers, reconnections).
// makeCurrent() applies it to every later server and client of the process;
// until then the layer logs under "<vendor prefix>.XPC".

#include <string>

namespace platform::xpc {

struct XPCLogConfig {
    std::string logSubsystem;

    void makeCurrent() const;
    static XPCLogConfig current();

    friend bool operator==(const XPCLogConfig&, const XPCLogConfig&) = default;
};

} // namespace platform::xpc

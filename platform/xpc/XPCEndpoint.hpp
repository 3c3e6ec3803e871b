#pragma once

// A reference to an object that another process serves: the bus name of the
// process's connection and the object's path. A server's endpoint lets a
// process that is handed it connect to the same server; the endpoint of an
// object handed across a connection lets the receiver call that object.
// An endpoint that names a unique connection (":1.42") ends with that
// connection: it does not follow a restarted process.

#include <string>

namespace platform::xpc {

struct XPCEndpoint {
    std::string busName;
    std::string objectPath;

    std::string description() const { return busName + objectPath; }
    friend bool operator==(const XPCEndpoint&, const XPCEndpoint&) = default;
};

} // namespace platform::xpc

#pragma once

// A failure the headset connection service names itself: a second request
// for an address in progress, a headset BlueZ does not know, the routing
// time-outs, an address that is not six bytes. Its description is the text.
// The Bluetooth step's "Error code …" failures and the reuse of a step object
// are plain text errors (LodoFoundation::TextError) instead.

#include "WexBase/Error.hpp"

namespace HeadsetConnector {

class HeadsetConnectorError : public WexBase::Error {
public:
    explicit HeadsetConnectorError(std::string errorDescription) : Error(std::move(errorDescription)) {}
};

} // namespace HeadsetConnector

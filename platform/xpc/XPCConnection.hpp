#pragma once

// An incoming connection as a server's authenticator sees it: the peer, and
// the code requirement that the peer must meet. The layer checks the peer
// after the authenticator accepted it (XPCPeer.hpp: same user, executable in
// the installation with this build's identity, and this requirement).

#include "platform/xpc/XPCPeer.hpp"

#include <string>

namespace platform::xpc {

class XPCConnection {
public:
    explicit XPCConnection(XPCPeer peer) : peer_(std::move(peer)) {}

    const XPCPeer& peer() const { return peer_; }

    // Sets the requirement the peer must meet; empty means none beyond the
    // installation check. A requirement that does not parse refuses the peer.
    void setCodeSigningRequirement(std::string requirement) { requirement_ = std::move(requirement); }
    const std::string& codeSigningRequirement() const { return requirement_; }

private:
    XPCPeer peer_;
    std::string requirement_;
};

} // namespace platform::xpc

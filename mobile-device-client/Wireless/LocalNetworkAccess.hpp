#pragma once

// The local-network access check of devices reached over Wi-Fi. Where the
// system guards the local network with a per-application permission, a
// connection attempt to a link-local host makes that permission come into
// play. Linux has no such permission: every process may use the local
// network, so the probe opens no socket and reports access as granted.

namespace WexIMDClient {

class LocalNetworkAccess {
public:
    // Never fails, never blocks; true: this process may use the local network.
    static bool probe() { return true; }
};

} // namespace WexIMDClient

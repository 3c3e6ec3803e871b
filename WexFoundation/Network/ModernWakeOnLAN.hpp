#pragma once

// Wakes computers with Wake-on-LAN magic packets: one packet per distinct
// valid address, sent over UDP to ports 9 and 7, to 255.255.255.255 and to
// each usable IPv4 interface's directed broadcast address, from a socket
// bound to that interface, three times 0.1 s apart. Succeeds when at least
// one datagram went out in full. Every log line starts with "[WakeOnLAN]".
//
// wake() blocks; call it from a worker queue. It throws
// ModernWakeOnLAN::Error (noValidMACAddresses, noUsableNetworkInterfaces,
// allAttemptsFailed) or CancellationError when the stop token is triggered.
//
//   ModernWakeOnLAN waker(log);
//   waker.wake({"aa:bb:cc:dd:ee:01"}, stop);

#include "WexFoundation/Logging/DiskLog.hpp"
#include "WexFoundation/Network/WakeOnLANTransport.hpp"

#include <functional>
#include <initializer_list>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace WexFoundation {

class ModernWakeOnLAN {
public:
    using Error = WakeOnLANError;
    using InterfaceSource = std::function<std::vector<IPv4BroadcastInterface>()>;

    // The pause between rounds and the interface list can be replaced for tests.
    explicit ModernWakeOnLAN(const DiskLog& log, WakeOnLAN::Sleep sleep = WakeOnLAN::realSleep(),
                             InterfaceSource interfaces = WakeOnLAN::systemBroadcastInterfaces);
    // Sends through the given transport.
    ModernWakeOnLAN(const DiskLog& log, WakeOnLANTransport transport);

    void wake(std::string_view macAddress, std::stop_token stop = {}) const;
    void wake(const std::vector<std::string>& macAddresses, std::stop_token stop = {}) const;
    // wake({"aa:bb:cc:dd:ee:01", ...}) reads as a list, not as one text.
    void wake(std::initializer_list<std::string> macAddresses, std::stop_token stop = {}) const {
        wake(std::vector<std::string>(macAddresses), std::move(stop));
    }

    // The 102-byte packet of a valid address; Error::invalidMACAddress otherwise.
    static Data makeMagicPacket(std::string_view macAddress) { return WakeOnLAN::makeMagicPacket(macAddress); }

private:
    DiskLog logger_;
    WakeOnLAN::Sleep sleep_;
    InterfaceSource interfaces_;
    WakeOnLANTransport::Send send_;
};

} // namespace WexFoundation

/*
 * Turns address texts into wake packets and passes them to a replaceable send function. The list
 * form of wake() does the work in stages: it drops invalid and repeated targets, fetches the
 * interfaces, sends, and judges the outcome by the number of datagrams sent. A stage that ends
 * with nothing usable throws, so later stages can rely on non-empty input.
 */
#include "WexFoundation/Network/ModernWakeOnLAN.hpp"

#include "WexFoundation/Concurrency/CancellationError.hpp"

#include <algorithm>
#include <cstring>

namespace WexFoundation {

// Replaces the pause and the interface list but still sends through the system transport.
ModernWakeOnLAN::ModernWakeOnLAN(const DiskLog& log, WakeOnLAN::Sleep sleep, InterfaceSource interfaces)
    : logger_(log.prefixed("WakeOnLAN")), sleep_(std::move(sleep)), interfaces_(std::move(interfaces)),
      send_(WakeOnLANTransport::system().send) {}

ModernWakeOnLAN::ModernWakeOnLAN(const DiskLog& log, WakeOnLANTransport transport)
    : logger_(log.prefixed("WakeOnLAN")), sleep_(std::move(transport.sleep)), interfaces_(std::move(transport.interfaces)),
      send_(std::move(transport.send)) {}

void ModernWakeOnLAN::wake(std::string_view macAddress, std::stop_token stop) const {
    // A single invalid address is therefore logged and then reported as noValidMACAddresses.
    wake(std::vector<std::string>{std::string(macAddress)}, std::move(stop));
}

void ModernWakeOnLAN::wake(const std::vector<std::string>& macAddresses, std::stop_token stop) const {
    if (stop.stop_requested()) throw CancellationError();
    std::vector<Data> packets;
    for (const auto& text : macAddresses) {
        if (!WakeOnLAN::parseMACAddress(text)) {
            // The text itself stays out of the log.
            logger_.errorLog("Ignoring invalid wake target");
            continue;
        }
        auto packet = WakeOnLAN::makeMagicPacket(text);
        // Comparing packets instead of texts means that two spellings of one address are sent
        // once.
        if (std::find(packets.begin(), packets.end(), packet) == packets.end()) packets.push_back(std::move(packet));
    }
    if (packets.empty()) throw Error(Error::Case::noValidMACAddresses);

    const auto interfaces = interfaces_();
    if (interfaces.empty()) throw Error(Error::Case::noUsableNetworkInterfaces);

    WakeOnLAN::SendOptions options;
    options.sleep = sleep_;
    options.boundToAddress = [this](const IPv4BroadcastInterface& interface, int error) {
        logger_.warningLog("Cannot bind to device " + interface.name + " (" + std::strerror(error) +
                           "); bound to its address " + interface.localIPAddress + " instead");
    };
    const SendResult result = send_(packets, WakeOnLAN::sendTargets(interfaces), options, stop);
    // One datagram is enough for success, so failures on some interfaces do not throw.
    if (result.successfulDatagramCount < 1) {
        logger_.errorLog("All wake datagrams failed targets=" + std::to_string(packets.size()) +
                         " interfaces=" + std::to_string(interfaces.size()) + " errno=" + std::to_string(result.lastErrno));
        throw Error::allAttemptsFailed(result.lastErrno);
    }
    logger_.log("Wake packets sent targets=" + std::to_string(packets.size()) + " interfaces=" +
                std::to_string(interfaces.size()) + " datagrams=" + std::to_string(result.successfulDatagramCount));
}

} // namespace WexFoundation

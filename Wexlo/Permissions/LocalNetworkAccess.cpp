/*
 * Builds link-local IPv6 socket addresses from the interface list and tries datagram connects to
 * them until one succeeds. requestAccess() draws two identifiers, reads the interfaces, has
 * candidates() turn each suitable entry into two addresses, and connects in that order. The system
 * calls come in through System, and no state outlives a call.
 */
#include "Wexlo/Permissions/LocalNetworkAccess.hpp"

#include "platform/crypto/Crypto.hpp"

#include <algorithm>
#include <cstring>

namespace Wexlo {

namespace {

// Offsets in Linux's sockaddr_in6: family (host order), port (network
// order), flow information, 16-byte address, scope identifier.
constexpr std::size_t kPortOffset = 2;
constexpr std::size_t kAddressOffset = 8;
// The lower half of the address, bytes 16 to 23. Overwriting just these keeps the prefix in bytes
// 8 to 15 and the scope identifier in bytes 24 to 27.
constexpr std::size_t kInterfaceIdentifierOffset = kAddressOffset + 8;

bool isLinkLocalIPv6(const WexBase::Data& address) {
    if (address.size() < LocalNetworkAccess::kSocketAddressIPv6Size) return false;
    std::uint16_t family = 0;
    std::memcpy(&family, address.data(), sizeof(family));
    if (family != LocalNetworkAccess::kAddressFamilyIPv6) return false;
    // The /10 prefix fixes the first byte and the top two bits of the second, hence 0x80 to 0xBF:
    // fe9f:: passes, fec0:: does not.
    return address[kAddressOffset] == 0xFE && address[kAddressOffset + 1] >= 0x80 && address[kAddressOffset + 1] <= 0xBF;
}

} // namespace

std::vector<WexBase::Data> LocalNetworkAccess::candidates(
    const std::vector<platform::network::InterfaceAddress>& interfaces, const Identifier& a, const Identifier& b) {
    std::vector<WexBase::Data> result;
    for (const auto& entry : interfaces) {
        if ((entry.flags & kInterfaceBroadcast) == 0 || !entry.address || !isLinkLocalIPv6(*entry.address)) continue;
        // The filter above has established at least 28 bytes, so this copy stays in bounds; a
        // longer address is cut to that size.
        WexBase::Data base(entry.address->begin(), entry.address->begin() + kSocketAddressIPv6Size);
        base[kPortOffset] = static_cast<std::uint8_t>(kDiscardPort >> 8);
        base[kPortOffset + 1] = static_cast<std::uint8_t>(kDiscardPort & 0xFF);
        for (const auto* identifier : {&a, &b}) {
            auto candidate = base;
            std::copy(identifier->begin(), identifier->end(), candidate.begin() + kInterfaceIdentifierOffset);
            result.push_back(std::move(candidate));
        }
    }
    return result;
}

std::size_t LocalNetworkAccess::requestAccess(const System& system) {
    const auto a = system.randomIdentifier();
    const auto b = system.randomIdentifier();
    const auto interfaces = system.interfaces();
    if (!interfaces) return 0;
    std::size_t tried = 0;
    for (const auto& candidate : candidates(*interfaces, a, b)) {
        const auto outcome = system.connect(candidate);
        // Not counted as tried: outcomes noSocket, a failed connect, then connected give 2.
        if (outcome == platform::network::DatagramConnect::noSocket) continue;
        ++tried;
        if (outcome == platform::network::DatagramConnect::connected) break;
    }
    return tried;
}

LocalNetworkAccess::Identifier LocalNetworkAccess::secureRandomIdentifier() {
    Identifier identifier{};
    for (auto& byte : identifier) byte = platform::crypto::randomBytes(1).at(0);
    return identifier;
}

} // namespace Wexlo

#pragma once

// One pairing message between two computers: an invitation, or its answer.
// It travels only sealed under the pairing key of HostSwapPairingHandshake.
//
// Keyed form: "i" id, "s" sender, "k" shared key, "a" action (0 ... 2), all
// required.

#include "WexCore/HostSwap/HostSwapPairingPeer.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace WexCore {

struct HostSwapPairingInvitation {
    // Coded as its integer raw value.
    enum class Action { invite, accept, reject };

    std::string id;
    HostSwapPairingPeer sender;
    std::string sharedKey;
    Action action = Action::invite;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostSwapPairingInvitation decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const HostSwapPairingInvitation&, const HostSwapPairingInvitation&) = default;
};

} // namespace WexCore

template <>
struct WexFoundation::EnumTraits<WexCore::HostSwapPairingInvitation::Action> {
    using A = WexCore::HostSwapPairingInvitation::Action;
    static constexpr std::string_view typeName = "Action";
    static constexpr EnumCase<A> cases[] = {{A::invite, 0, "invite"}, {A::accept, 1, "accept"}, {A::reject, 2, "reject"}};
};

template <>
struct std::hash<WexCore::HostSwapPairingInvitation> {
    std::size_t operator()(const WexCore::HostSwapPairingInvitation& invitation) const noexcept;
};

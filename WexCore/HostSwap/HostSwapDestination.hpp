#pragma once

// One other computer Host Swap can hand a headset to: its device record and
// the last host state it sent. Its identity is the record's id.
//
// Keyed form: "remoteHostDevice" then "state", both required.

#include "WexCore/HostSwap/HostSwapHostState.hpp"
#include "WexFoundation/Device/Device.hpp"

#include <cstddef>
#include <functional>
#include <string>

namespace WexCore {

struct HostSwapDestination {
    WexFoundation::Device remoteHostDevice;
    HostSwapHostState state;

    const std::string& id() const { return remoteHostDevice.id; }
    // Only a sleeping state counts; a dark wake or an unknown state does not.
    bool isSleeping() const { return state.wakeState == HostSwapHostWakeState::sleeping; }
    std::string debugName() const { return remoteHostDevice.debugName(); }
    // "<debugName> (<state description>)".
    std::string description() const;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostSwapDestination decode(WexFoundation::Coding::KeyedDecoder& decoder);
    // Device equality leaves updatedAt out.
    friend bool operator==(const HostSwapDestination&, const HostSwapDestination&) = default;
};

} // namespace WexCore

template <>
struct std::hash<WexCore::HostSwapDestination> {
    std::size_t operator()(const WexCore::HostSwapDestination& destination) const noexcept;
};

#pragma once

// A host-state provider with a fixed host id, awake, without Wake-on-LAN
// addresses.

#include "WexCore/HostSwap/HostSwapHostStateProvider.hpp"

namespace WexUI {

class FixedHostSwapHostState : public WexCore::HostSwapHostStateProvider {
public:
    explicit FixedHostSwapHostState(std::string id) : id_(std::move(id)) {}
    std::string currentHostDeviceID() const override { return id_; }
    WexCore::HostSwapHostWakeState currentWakeState() const override { return WexCore::HostSwapHostWakeState::userWake; }
    std::vector<std::string> currentWakeOnLANAddresses() const override { return {}; }

private:
    std::string id_;
};

} // namespace WexUI

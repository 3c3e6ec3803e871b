#pragma once

// MacPairingManager over WexUI's HostSwapPairingManager: discovery on the
// given service registry, keys in the key provider.

#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/MacPairingManager.hpp"

#include "WexUI/HostSwap/HostSwapPairingManager.hpp"

namespace Wexlo {

class HostSwapMacPairingManager final : public MacPairingManager {
public:
    HostSwapMacPairingManager(WexCore::HostSwapEncryptionProvider& keyProvider,
                              const WexCore::HostSwapHostStateProvider& hostState,
                              WexUI::HostSwapPairingManager::Options options, Callbacks callbacks);

    // A maker for the controller. The key provider must outlive every manager it makes.
    static Maker maker(std::shared_ptr<WexCore::HostSwapEncryptionProvider> keyProvider,
                       WexUI::HostSwapPairingManager::Options options);

    void activate() override { manager_.activate(); }
    void invalidate(const std::optional<std::string>& reason) override { manager_.invalidate(reason); }
    std::string sendInvitation(const Peer& peer) override { return manager_.sendInvitation(peer); }

private:
    WexUI::HostSwapPairingManager manager_;
};

} // namespace Wexlo

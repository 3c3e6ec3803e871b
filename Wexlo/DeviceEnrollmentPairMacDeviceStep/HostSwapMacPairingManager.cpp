/*
 * Adapts WexUI's pairing manager to the interface the controller works with. Construction moves
 * the callbacks onto the wrapped manager, and the calls of the interface are passed through to it.
 */
#include "Wexlo/DeviceEnrollmentPairMacDeviceStep/HostSwapMacPairingManager.hpp"

#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"

namespace Wexlo {

// The callbacks are in place when the constructor returns, so none is missing when activate()
// starts the manager.
HostSwapMacPairingManager::HostSwapMacPairingManager(WexCore::HostSwapEncryptionProvider& keyProvider,
                                                     const WexCore::HostSwapHostStateProvider& hostState,
                                                     WexUI::HostSwapPairingManager::Options options, Callbacks callbacks)
    : manager_(keyProvider, hostState, std::move(options)) {
    manager_.onPeerFound = std::move(callbacks.onPeerFound);
    manager_.onPeerLost = std::move(callbacks.onPeerLost);
    manager_.onInvitationReceived = std::move(callbacks.onInvitationReceived);
    manager_.onRemoteAcceptance = std::move(callbacks.onRemoteAcceptance);
    manager_.onRemoteRejection = std::move(callbacks.onRemoteRejection);
    manager_.onLocalResponseDelivered = std::move(callbacks.onLocalResponseDelivered);
    manager_.onTransportFailure = std::move(callbacks.onTransportFailure);
    manager_.onMessageDeliveryFailure = std::move(callbacks.onMessageDeliveryFailure);
    manager_.onVerificationCode = std::move(callbacks.onVerificationCode);
}

MacPairingManager::Maker HostSwapMacPairingManager::maker(std::shared_ptr<WexCore::HostSwapEncryptionProvider> keyProvider,
                                                          WexUI::HostSwapPairingManager::Options options) {
    // The lambda shares ownership of the key provider, but a manager gets a plain reference, so
    // the maker must be kept as long as its managers. The options are copied for each manager,
    // which lets the maker be called again.
    return [keyProvider = std::move(keyProvider), options = std::move(options)](
               const WexCore::HostSwapHostStateProvider& hostState, Callbacks callbacks) -> std::unique_ptr<MacPairingManager> {
        return std::make_unique<HostSwapMacPairingManager>(*keyProvider, hostState, options, std::move(callbacks));
    };
}

} // namespace Wexlo

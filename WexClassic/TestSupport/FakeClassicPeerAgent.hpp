#pragma once

// A scripted classic service for tests of classic clients: answers from the
// script below and records every message it handles (by selector), without
// Bluetooth. Serve it with ClassicPeerAgentServer.
//
//   auto agent = std::make_shared<FakeClassicPeerAgent>(FakeClassicPeerAgent::Script{.devices = {record}});
//   ClassicPeerAgentServer server(agent, {});
//
// Unknown devices get the failure values (false, none, 0). Events go to every
// client that pushTo gives (set it before serving): prewarm pushes
// deviceFoundWith: for each device; connect and disconnect of a known device
// push deviceConnectedWith: / deviceDisconnectedWith:; setName pushes
// deviceChangedFrom:to:; unpairing a paired device pushes deviceUnpairedWith:
// then deviceLostWith:; a finished pairing pushes devicePairedWith:. A pairing
// session, once activated, plays the scripted delegate messages in order; a
// device with a value in `confirmations` asks the delegate to confirm it in
// place of the PIN code and waits for the answer (yes finishes the pairing,
// no fails it with the pairing error).

#include "WexClassic/Protocols/ClassicProtocols.hpp"

#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <memory>
#include <vector>

namespace WexClassic {

class FakeClassicPeerAgent : public ClassicPeerAgentProtocol, public std::enable_shared_from_this<FakeClassicPeerAgent> {
public:
    struct Script {
        std::vector<BluetoothClassicDeviceData> devices{};
        std::map<std::string, std::uint8_t> listeningModes{};      // by colon address text
        std::map<std::string, std::uint8_t> smartRoutingModes{};   // by colon address text
        std::map<std::string, BluetoothDeviceProfile> profiles{};  // by colon address text
        // Played to the delegate on activation: the scripted devices as found,
        // started and finished, then the PIN code, then this error.
        std::string pinCode = "000000";
        WexFoundation::CodableError pairingError{"WexClassicTests", 7, "Pairing failed"};
        // By colon address text: the value the pairing asks to confirm.
        std::map<std::string, std::uint32_t> confirmations{};
    };

    explicit FakeClassicPeerAgent(Script script) : script_(std::move(script)) {}

    // Where prewarm sends its deviceFoundWith: events.
    std::function<std::vector<std::shared_ptr<BluetoothClassicClientProtocol>>()> pushTo;

    // The selectors handled so far, in order.
    std::vector<std::string> handled() const;
    // The answers of every session to confirmation requests, in order.
    std::vector<bool> answers() const;

    void prewarm() override;
    void reloadDevicesWithReply(Reply<> reply) override;
    void fetchBluetoothDevicesWith(Reply<const std::vector<BluetoothClassicDeviceData>&> reply) override;
    void changeListeningModeOf(const WCBluetoothAddress& address, std::uint8_t mode, Reply<bool> reply) override;
    void getListeningModeOf(const WCBluetoothAddress& address, Reply<std::uint8_t> reply) override;
    void connect(const WCBluetoothAddress& address, double timeoutSeconds, Reply<bool> reply) override;
    void disconnect(const WCBluetoothAddress& address, double timeoutSeconds, Reply<bool> reply) override;
    void fetchAddressForDeviceWithIdentifier(const std::string& identifier,
                                             Reply<std::optional<WCBluetoothAddress>> reply) override;
    void isPairedDeviceWith(const WCBluetoothAddress& address, Reply<bool> reply) override;
    void unpairDeviceWith(const WCBluetoothAddress& address, Reply<bool> reply) override;
    void ensureDeviceReadyForHostSwapAcquireWith(const WCBluetoothAddress& address, Reply<> reply) override;
    void setName(const std::string& name, const WCBluetoothAddress& address, Reply<bool> reply) override;
    void fetchNameForDeviceWith(const WCBluetoothAddress& address, Reply<std::optional<std::string>> reply) override;
    void getSmartRoutingModeFor(const WCBluetoothAddress& address, Reply<std::uint8_t> reply) override;
    void setSmartRoutingModeFor(const WCBluetoothAddress& address, std::uint8_t mode, Reply<bool> reply) override;
    void fetchDeviceProfileFor(const WCBluetoothAddress& address, bool skipCache,
                               Reply<std::optional<BluetoothDeviceProfile>> reply) override;
    void createPairingSessionWithRequiringProximityPairing(
        bool requiringProximityPairing, Reply<std::shared_ptr<BluetoothPairingProtocol>> reply) override;

private:
    void note(const char* selector);
    void push(const std::function<void(BluetoothClassicClientProtocol&)>& event) const;
    BluetoothClassicDeviceData* find(const WCBluetoothAddress& address);

    mutable WexBase::UnfairLock lock_;
    Script script_;
    std::vector<std::string> handled_ WEX_GUARDED_BY(lock_);
    std::vector<bool> answers_ WEX_GUARDED_BY(lock_);
};

} // namespace WexClassic

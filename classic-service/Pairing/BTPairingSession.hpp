#pragma once

// One pairing of one classic device for one client of the classic service.
// The server makes a session per request and hands it to the client, which
// activates it with its delegate, may let it search for devices, and asks it
// to pair one address. The session waits for its turn at the server, pairs
// through the pairing backend, answers the device's PIN and confirmation
// requests, and tears itself down under one of three policies.
//
// GUARANTEES
// - Every entry point (the protocol's operations, beginPairing, the pairing's
//   delegate calls) runs on the main queue; a call made elsewhere is moved
//   there, in order. No locks.
// - A session pairs once: whatever the outcome it ends invalid, and tells the
//   server (sessionFinalized) before the client hears the outcome.
// - Teardown: `none` ends at once; `disconnectUntilSettled` and
//   `cancellationQuarantine` stop the pairing, ask a connected device to
//   disconnect every 0.25 s on the main queue's clock and end when the device
//   is gone (after at least 30 s for the quarantine) or at the latest after
//   5 s or 40 s. Completions of invalidations run once each, in order, when
//   the teardown ends.
// - PIN requests are answered with a fresh four-digit PIN, also during a
//   teardown, and the PIN reaches the client; a passkey the device displays
//   reaches the client as the PIN text. A numeric comparison is the user's to
//   decide: the client is asked, and no answer within 30 s, a teardown, or no
//   client refuses it.
// - PINs, passkeys and compared values are never logged; addresses only in
//   their private form.
//
//   auto session = BTPairingSession::init(server);
//   session->activateWith(delegate, true);       // searches for 30 s
//   session->pairDeviceWith(address);            // the server calls beginPairing on its turn
//   session->invalidateWith([] { done(); });     // after the teardown

#include "WexClassic/Protocols/ClassicProtocols.hpp"
#include "platform/bluetooth/classic/DevicePairing.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/log/Logger.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ClassicPeerAgent {

class BTClassicXPCServer;
class BTPairingDiscovery;
class IOBluetoothDevice;

class BTPairingSession final : public WexClassic::BluetoothPairingProtocol,
                               public platform::bluetooth::classic::DevicePairingDelegate,
                               public std::enable_shared_from_this<BTPairingSession> {
    struct PrivateTag {};

public:
    using Record = WexClassic::BluetoothClassicDeviceData;

    enum class InvalidationPolicy { none, disconnectUntilSettled, cancellationQuarantine };
    // The case name, as log lines write it.
    static std::string_view caseName(InvalidationPolicy policy);

    static constexpr std::chrono::milliseconds drainInterval{250};
    static constexpr std::chrono::seconds confirmationTimeout{30};

    // The only way to make a session. The server is held weakly: it holds
    // every session it made until the session is finalised.
    static std::shared_ptr<BTPairingSession> init(const std::shared_ptr<BTClassicXPCServer>& server);
    BTPairingSession(PrivateTag, const std::shared_ptr<BTClassicXPCServer>& server);
    // Stops a pairing still held.
    ~BTPairingSession() override;

    // A fresh random UUID, upper case.
    const std::string& id() const { return id_; }

    // What the server's admission reads; main queue only.
    bool isValid() const { return isValid_; }
    bool isInvalidating() const { return isInvalidating_; }
    bool hasCurrentPairing() const { return currentPairing_ != nullptr; }

    // BluetoothPairingProtocol.
    void isValidWith(WexClassic::Reply<bool> reply) override;
    void activateWith(std::shared_ptr<WexClassic::BluetoothPairingDelegateProtocol> delegate,
                      bool enableDiscovery) override;
    void pairDeviceWith(const WexFoundation::WCBluetoothAddress& address) override;
    void invalidateWith(WexClassic::Reply<> reply) override;
    void invalidate() override;
    // The client's answer to the comparison it was asked about; ignored when
    // none waits for an answer.
    void confirmPairing(bool accepted) override;

    // The server's call when this session's turn has come.
    void beginPairing(const WexBase::Data& address);

    // DevicePairingDelegate: from any thread; handled on the main queue while
    // this session holds its pairing.
    void devicePairingStarted() override;
    void devicePairingConnecting() override;
    void devicePairingPINCodeRequest() override;
    void devicePairingUserConfirmationRequest(std::uint32_t numericValue) override;
    void devicePairingUserPasskeyNotification(const std::string& passkey) override;
    void deviceSimplePairingComplete(platform::bluetooth::classic::PairingStatus status) override;
    void devicePairingFinished(platform::bluetooth::classic::PairingStatus status) override;

    // Four digits, each drawn uniformly from 0 to 9 from the system's random source.
    static std::string makePINCode();

private:
    // Runs `work` on the main queue later, when called elsewhere (true).
    bool movedToMain(std::function<void(BTPairingSession&)> work);
    // The same for the pairing's calls, which hold the session weakly.
    bool movedToMainWeakly(std::function<void(BTPairingSession&)> work);

    std::shared_ptr<BTClassicXPCServer> server() const;
    BTPairingDiscovery& discovery();
    std::optional<Record> lookUpDevice(const WexBase::Data& address);
    // The paired device as the stack knows it now; none without a pairing.
    std::optional<IOBluetoothDevice> pairingDeviceNow() const;

    void failWith(const std::string& message, InvalidationPolicy policy);
    // Answers the comparison waiting for the client, if any.
    void answerConfirmation(bool accept, std::string_view why);
    void invalidateWithPolicy(InvalidationPolicy policy, std::function<void()> completion);
    void drainPass(InvalidationPolicy policy, platform::dispatch::Clock::TimePoint minimumDeadline,
                   platform::dispatch::Clock::TimePoint maximumDeadline);
    void finalize();
    void runCompletions();

    const platform::log::Logger logger_;
    const std::string id_;
    const std::weak_ptr<BTClassicXPCServer> server_;
    bool isValid_ = true;
    bool isInvalidating_ = false;
    std::vector<std::function<void()>> invalidationCompletions_;
    std::shared_ptr<WexClassic::BluetoothPairingDelegateProtocol> delegate_;
    std::shared_ptr<BTPairingDiscovery> discovery_;
    // Six address bytes → the record found or looked up.
    std::map<WexBase::Data, Record> discoveredDevices_;
    bool isDiscoveryEnabled_ = false;
    std::shared_ptr<platform::bluetooth::classic::DevicePairing> currentPairing_;
    std::optional<Record> pairingDevice_;
    std::optional<WexBase::Data> pairingAddress_;
    // The bound of the comparison the client is asked about, while it waits.
    std::optional<platform::dispatch::WorkItem> pendingConfirmation_;
};

} // namespace ClassicPeerAgent

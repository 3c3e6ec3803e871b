#pragma once

// One pairing on BlueZ: its own bus connection (a BluezObjectManager of its
// own), an org.bluez.Agent1 object on it registered with
// RegisterAgent(path, "KeyboardDisplay") — never as the default agent, so the
// desktop's agent keeps every other device — and Device1.Pair() sent on the
// same connection, so that BlueZ asks our agent for this pairing only.
//
// GUARANTEES (beyond DevicePairing's)
// - The agent is registered only while the pairing runs: UnregisterAgent
//   follows its end.
// - Pair is bounded by `pairTimeout` on the injectable clock: at the bound
//   the pairing is cancelled and ends with PairingStatus::failed.
// - stop() sends CancelPairing, refuses the outstanding request
//   (`canceled`) and ends the pairing at once with
//   authenticationCanceled; BlueZ's later reply is ignored.
// - A passkey or PIN to show reaches the delegate once per value, six digits
//   with leading zeros for a passkey (BlueZ repeats DisplayPasskey while keys
//   are typed).
// - After success an input device (Input1, a peripheral class of device, an
//   input icon or a HID service) is marked Trusted, so that it may reconnect.
// - The bus thread never waits for the delegate: requests are answered when
//   replyPINCode/replyUserConfirmation come.
//
//   BluezDevicePairing pairing(BluezObjectManager::connect(), path, {});

#include "platform/bluetooth/BluezCallError.hpp"
#include "platform/bluetooth/classic/DevicePairing.hpp"

#include "platform/dispatch/Clock.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

namespace platform::bluetooth {
class BluezObjectManager;
}

namespace platform::bluetooth::classic {

struct BluezDevicePairingSettings {
    platform::dispatch::Clock clock = platform::dispatch::Clock::steady();
    std::chrono::milliseconds pairTimeout = std::chrono::seconds(60);
    std::chrono::milliseconds callTimeout = std::chrono::seconds(10);
    std::string agentPath = "/org/wexlo/bluetooth/agent";
};

class BluezDevicePairing final : public DevicePairing {
public:
    // `bluez` must be a client of this pairing alone: the agent is tied to its connection.
    BluezDevicePairing(std::shared_ptr<BluezObjectManager> bluez, std::string devicePath,
                       BluezDevicePairingSettings settings = {});
    // Refuses an outstanding request and cancels a running pairing.
    ~BluezDevicePairing() override;

    void setDelegate(std::weak_ptr<DevicePairingDelegate> delegate) override;
    void start() override;
    void stop() override;
    void replyPINCode(const std::string& pinCode) override;
    void replyUserConfirmation(bool accept) override;
    const std::string& devicePath() const override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

// The pairing's status for the error of a failed Device1.Pair.
PairingStatus pairingStatusFor(const BluezCallError& error);

} // namespace platform::bluetooth::classic

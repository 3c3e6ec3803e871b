#pragma once

// One side of a pairing for tests and the hostswap_peer tool: a pairing
// manager driven as the settings application's pairing controller drives
// it (every event checked with an exchange state first), with a scripted
// user. Each event it acts on becomes one line in `events`:
//   found <peer id>, lost <peer id>, code <code>, asked <invitation id>,
//   paired, rejected, failed <text>, transport <failure>.

#include "WexUI/HostSwap/HostSwapPairingExchangeState.hpp"
#include "WexUI/HostSwap/HostSwapPairingManager.hpp"
#include "WexBase/UnfairLock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"

#include <condition_variable>
#include <vector>

namespace WexUI {

class ScriptedPairingPeer {
public:
    // The scripted user: the answer to a prompt, or none to leave it open
    // (answer() gives it later).
    using User = std::function<std::optional<HostSwapPairingLocalResponse>(const std::string& code)>;

    ScriptedPairingPeer(WexCore::HostSwapEncryptionProvider& keys, const WexCore::HostSwapHostStateProvider& hostState,
                        HostSwapPairingManager::Options options, User user);
    // Stops the manager first, then lets the events it queued run: they use
    // the members below.
    ~ScriptedPairingPeer();

    HostSwapPairingManager& manager() { return manager_; }
    // Invites a peer found before; false when the exchange state refused it.
    bool invite(const WexCore::HostSwapPairingPeer& peer);
    // Answers the open prompt as the user; false when the exchange state refused it.
    bool answer(HostSwapPairingLocalResponse response);

    // The events so far, once `done` holds for them or after the bound.
    std::vector<std::string> waitUntil(const std::function<bool(const std::vector<std::string>&)>& done,
                                       std::chrono::milliseconds bound = std::chrono::seconds(10));
    std::vector<std::string> events();
    std::optional<WexCore::HostSwapPairingPeer> foundPeer();
    // Whether any event line starts with `prefix`.
    static bool contains(const std::vector<std::string>& events, const std::string& prefix);

private:
    void record(std::string event);

    // The controller's queue: the manager's events are handled on it, in order.
    platform::dispatch::DispatchQueue queue_{"ScriptedPairingPeer"};
    HostSwapPairingManager manager_;
    User user_;
    WexBase::UnfairLock mutex_;
    std::condition_variable_any changed_;
    HostSwapPairingExchangeState exchange_;
    std::vector<std::string> events_;
    std::optional<WexCore::HostSwapPairingPeer> found_;
    std::string lastCode_;
    struct Prompt {
        std::string invitationID;
        WexCore::HostSwapPairingPeer peer;
        HostSwapPairingManager::Reply reply;
    };
    std::optional<Prompt> prompt_;
};

} // namespace WexUI

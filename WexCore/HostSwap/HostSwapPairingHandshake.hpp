#pragma once

// Pairs two computers for Host Swap without any built-in key. One side
// (the inviter, A) and the other (the invitee, B), each with a fresh X25519
// key and a 16-byte nonce:
//
//   A → B  commitment()          SHA-256(pubA ‖ nA)
//   B → A  response()            pubB, nB
//   A → B  reveal()              pubA, nA; B checks it against the commitment
//   both   verificationCode()    6 digits, shown to the user on both computers
//   both   confirm()             once the user saw the same code on both
//   each   sealInvitation(...)   the invitation {i,s,k,a} under AES-256-GCM with K_pair
//   each   openInvitation(...)   checks it, and stores the peer's key
//
// K_pair = HKDF-SHA256(secret, nA ‖ nB, "wexlo-hostswap-pair-v1" ‖ pubA ‖ pubB);
// the code comes from the same secret with "sas". The commitment keeps A
// from choosing its key after seeing B's, so a man in the middle has one
// guess in a million at matching codes.
//
// GUARANTEES
// - Nothing is stored before confirm(): sealing and opening refuse until then.
// - A sealed invitation opens only under this pairing's key, in the other
//   side's direction, once, and within 120 s of its timestamp.
// - A shared key that is not 32 bytes, or is our own, is refused.
// Steps out of order throw HostSwapPairingRefused. One pairing per object;
// not thread-safe (one pairing runs on one queue).

#include "WexCore/HostSwap/HostSwapPairingInvitation.hpp"
#include "WexCore/HostSwap/HostSwapReplayGuard.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform::crypto {
class X25519PrivateKey;
}

namespace WexCore {

class HostSwapEncryptionProvider;

class HostSwapPairingHandshake {
public:
    enum class Role { inviter, invitee };
    struct KeyShare {
        WexBase::Data publicKey; // 32 bytes
        WexBase::Data nonce;     // 16 bytes
    };
    struct Options {
        // Default: WexBase::Date::now.
        std::function<WexBase::Date()> now{};
        // Default: one of the handshake's own.
        std::shared_ptr<HostSwapReplayGuard> replayGuard{};
    };

    HostSwapPairingHandshake(Role role, HostSwapEncryptionProvider& keys);
    HostSwapPairingHandshake(Role role, HostSwapEncryptionProvider& keys, Options options);
    ~HostSwapPairingHandshake();

    // Inviter.
    WexBase::Data commitment() const;
    void receiveResponse(const KeyShare& response);
    KeyShare reveal() const;
    // Invitee.
    void receiveCommitment(const WexBase::Data& commitment);
    KeyShare response() const;
    // Throws HostSwapPairingRefused when the reveal does not match the commitment.
    void receiveReveal(const KeyShare& reveal);

    // Both, once the keys are agreed: six decimal digits.
    std::string verificationCode() const;
    void confirm();

    // The invitation with this computer's shared key (made if needed),
    // sealed for the other side.
    WexBase::Data sealInvitation(const std::string& invitationID, const HostSwapPairingPeer& sender,
                                 HostSwapPairingInvitation::Action action);
    // The other side's invitation; its key is stored as the sender's paired
    // key unless it rejects. Throws HostSwapPairingRefused for anything else.
    HostSwapPairingInvitation openInvitation(const WexBase::Data& sealed);

private:
    void agree(const WexBase::Data& peerPublicKey, const WexBase::Data& peerNonce);
    void requireConfirmed() const;
    WexBase::Data associatedData(Role sender) const;

    Role role_;
    HostSwapEncryptionProvider& keys_;
    Options options_;
    std::unique_ptr<platform::crypto::X25519PrivateKey> ephemeral_;
    WexBase::Data publicKey_;
    WexBase::Data nonce_;
    WexBase::Data peerCommitment_;
    WexBase::Data inviterPublicKey_, inviteePublicKey_;
    std::optional<WexBase::Data> pairingKey_;
    std::string code_;
    bool confirmed_ = false;
};

} // namespace WexCore

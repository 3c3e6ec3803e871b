/*
 * Agrees a pairing key between two computers with X25519 and passes their shared keys under it.
 * The inviter sends commitment(), the invitee answers with response(), the inviter feeds that to
 * receiveResponse() and sends reveal(), and the invitee checks it in receiveReveal(). Both sides
 * then derive a key and a six-digit code to compare; after confirm() they may seal and open
 * invitations. Steps taken out of turn throw HostSwapPairingRefused.
 */
#include "WexCore/HostSwap/HostSwapPairingHandshake.hpp"

#include "WexCore/HostSwap/HostSwapEncryptionError.hpp"
#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"
#include "WexCore/HostSwap/HostSwapKeyText.hpp"
#include "WexBase/UUID.hpp"
#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"
#include "platform/crypto/AesGcm.hpp"
#include "platform/crypto/X25519.hpp"

#include <cstdio>

namespace WexCore {

namespace {

constexpr std::size_t kNonceSize = 16;
constexpr std::string_view kPairInfo = "wexlo-hostswap-pair-v1";
// A different info string from the pairing key's, so the code people see is a separate HKDF output
// and does not give away key bytes.
constexpr std::string_view kCodeInfo = "sas";

WexBase::Data concat(std::initializer_list<platform::crypto::ByteView> parts) {
    WexBase::Data bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

platform::crypto::ByteView bytesOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// What travels sealed: the invitation stamped with a payload id and a time.
struct SealedInvitation {
    std::string payloadID;
    double timestamp = 0;
    HostSwapPairingInvitation invitation;

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
        encoder.encode("u", payloadID);
        encoder.encode("t", timestamp);
        encoder.encode("v", invitation);
    }
    static SealedInvitation decode(WexFoundation::Coding::KeyedDecoder& decoder) {
        SealedInvitation sealed;
        sealed.payloadID = decoder.decode<std::string>("u");
        sealed.timestamp = decoder.decode<double>("t");
        sealed.invitation = decoder.decode<HostSwapPairingInvitation>("v");
        return sealed;
    }
};

} // namespace

HostSwapPairingHandshake::HostSwapPairingHandshake(Role role, HostSwapEncryptionProvider& keys)
    : HostSwapPairingHandshake(role, keys, Options{}) {}

// publicKey_ is read from ephemeral_, so ephemeral_ must be declared first in the class. A
// handshake draws its own key pair and nonce.
HostSwapPairingHandshake::HostSwapPairingHandshake(Role role, HostSwapEncryptionProvider& keys, Options options)
    : role_(role), keys_(keys), options_(std::move(options)),
      ephemeral_(std::make_unique<platform::crypto::X25519PrivateKey>(platform::crypto::X25519PrivateKey::generate())),
      publicKey_(ephemeral_->publicKey()), nonce_(platform::crypto::randomBytes(kNonceSize)) {
    if (!options_.now) options_.now = [] { return WexBase::Date::now(); };
    // A guard made here sees this handshake's messages alone; a caller that passes one can share
    // it between handshakes.
    if (!options_.replayGuard) options_.replayGuard = std::make_shared<HostSwapReplayGuard>();
}

HostSwapPairingHandshake::~HostSwapPairingHandshake() = default;

// Fixes the inviter's key and nonce before it has seen the invitee's, without showing them. It
// therefore cannot pick a key later to steer the code.
WexBase::Data HostSwapPairingHandshake::commitment() const {
    if (role_ != Role::inviter) throw HostSwapPairingRefused("Only the inviter commits.");
    return platform::crypto::sha256(concat({publicKey_, nonce_}));
}

void HostSwapPairingHandshake::receiveCommitment(const WexBase::Data& commitment) {
    // An empty peerCommitment_ means none has come yet, so a second one cannot replace the first.
    if (role_ != Role::invitee || !peerCommitment_.empty()) throw HostSwapPairingRefused("Unexpected commitment.");
    if (commitment.size() != 32) throw HostSwapPairingRefused("A commitment has 32 bytes.");
    peerCommitment_ = commitment;
}

// The invitee gives its share knowing just the hash of the inviter's, so it cannot aim for a
// certain code either.
HostSwapPairingHandshake::KeyShare HostSwapPairingHandshake::response() const {
    if (role_ != Role::invitee || peerCommitment_.empty()) throw HostSwapPairingRefused("No commitment to answer.");
    return {publicKey_, nonce_};
}

void HostSwapPairingHandshake::receiveResponse(const KeyShare& response) {
    if (role_ != Role::inviter || pairingKey_) throw HostSwapPairingRefused("Unexpected response.");
    agree(response.publicKey, response.nonce);
}

HostSwapPairingHandshake::KeyShare HostSwapPairingHandshake::reveal() const {
    // pairingKey_ is set once the invitee's share has been accepted; revealing sooner would let
    // the invitee choose its share to fit.
    if (role_ != Role::inviter || !pairingKey_) throw HostSwapPairingRefused("Nothing to reveal yet.");
    return {publicKey_, nonce_};
}

void HostSwapPairingHandshake::receiveReveal(const KeyShare& reveal) {
    if (role_ != Role::invitee || peerCommitment_.empty() || pairingKey_) throw HostSwapPairingRefused("Unexpected reveal.");
    // The hash runs over key and nonce with no boundary between them. agree() then checks both
    // sizes, so a single split of the 48 bytes passes.
    const auto expected = platform::crypto::sha256(concat({reveal.publicKey, reveal.nonce}));
    if (!platform::crypto::constantTimeEqual(expected, peerCommitment_)) {
        throw HostSwapPairingRefused("The reveal does not match the commitment.");
    }
    agree(reveal.publicKey, reveal.nonce);
}

// Derives the key and the code. The size and shared-secret checks come before any member is
// assigned, so a share they refuse leaves pairingKey_ unset.
void HostSwapPairingHandshake::agree(const WexBase::Data& peerPublicKey, const WexBase::Data& peerNonce) {
    if (peerPublicKey.size() != platform::crypto::X25519PrivateKey::kKeySize || peerNonce.size() != kNonceSize) {
        throw HostSwapPairingRefused("A key share holds a 32-byte key and a 16-byte nonce.");
    }
    WexBase::Data secret;
    try {
        secret = ephemeral_->sharedSecret(peerPublicKey);
    } catch (const platform::crypto::CryptoError&) {
        throw HostSwapPairingRefused("The peer's key gives no shared secret.");
    }
    const bool inviter = role_ == Role::inviter;
    // Both sides put the inviter's values first, here and in the salt. Without one fixed order
    // they would derive different keys and codes.
    inviterPublicKey_ = inviter ? publicKey_ : peerPublicKey;
    inviteePublicKey_ = inviter ? peerPublicKey : publicKey_;
    const auto salt = inviter ? concat({nonce_, peerNonce}) : concat({peerNonce, nonce_});
    pairingKey_ = platform::crypto::hkdfSha256(secret, salt, concat({bytesOf(kPairInfo), inviterPublicKey_, inviteePublicKey_}), 32);
    const auto codeBytes = platform::crypto::hkdfSha256(secret, salt, concat({bytesOf(kCodeInfo), inviterPublicKey_, inviteePublicKey_}), 4);
    platform::crypto::wipe(secret.data(), secret.size());
    // Read with the high byte first on any machine, then cut to six digits with leading zeros:
    // bytes 00 0F 42 41 are 1000001, which gives "000001".
    const std::uint32_t number = (std::uint32_t(codeBytes[0]) << 24) | (std::uint32_t(codeBytes[1]) << 16) |
                                 (std::uint32_t(codeBytes[2]) << 8) | std::uint32_t(codeBytes[3]);
    char code[8];
    std::snprintf(code, sizeof code, "%06u", number % 1000000u);
    code_ = code;
}

std::string HostSwapPairingHandshake::verificationCode() const {
    if (!pairingKey_) throw HostSwapPairingRefused("No key agreed yet.");
    return code_;
}

void HostSwapPairingHandshake::confirm() {
    if (!pairingKey_) throw HostSwapPairingRefused("No key agreed yet.");
    confirmed_ = true;
}

// Guards sealing and opening, so no shared key goes out or is taken in before confirm() has been
// called.
void HostSwapPairingHandshake::requireConfirmed() const {
    if (!pairingKey_ || !confirmed_) throw HostSwapPairingRefused("The user has not confirmed the code.");
}

// The sender's direction and both public keys, so a message cannot be
// reflected back to its sender or moved to another pairing.
WexBase::Data HostSwapPairingHandshake::associatedData(Role sender) const {
    // An inviter seals with 'A' and opens with 'B', so its own message returned to it fails to
    // open.
    const WexBase::Data direction{std::uint8_t(sender == Role::inviter ? 'A' : 'B')};
    return concat({direction, inviterPublicKey_, inviteePublicKey_});
}

WexBase::Data HostSwapPairingHandshake::sealInvitation(const std::string& invitationID, const HostSwapPairingPeer& sender,
                                                       HostSwapPairingInvitation::Action action) {
    requireConfirmed();
    const auto ownKey = keys_.ensureSharedMultiHostKey();
    if (!ownKey) throw HostSwapEncryptionError();
    const SealedInvitation sealed{WexBase::UUID().uuidString(), options_.now().secondsSinceReferenceDate,
                                  {invitationID, sender, *ownKey, action}};
    const auto plaintext = WexFoundation::Coding::toPropertyList(sealed, WexBase::PropertyListFormat::binary);
    return platform::crypto::AesGcm::seal(plaintext, platform::crypto::SymmetricKey(*pairingKey_), std::nullopt, associatedData(role_))
        .combined();
}

HostSwapPairingInvitation HostSwapPairingHandshake::openInvitation(const WexBase::Data& sealedBytes) {
    requireConfirmed();
    const Role peer = role_ == Role::inviter ? Role::invitee : Role::inviter;
    SealedInvitation sealed;
    try {
        const auto box = platform::crypto::AesGcm::SealedBox::fromCombined(sealedBytes);
        const auto plaintext = platform::crypto::AesGcm::open(box, platform::crypto::SymmetricKey(*pairingKey_), associatedData(peer));
        sealed = WexFoundation::Coding::fromPropertyList<SealedInvitation>(plaintext);
    } catch (const std::exception&) {
        throw HostSwapPairingRefused("The invitation does not open under this pairing.");
    }
    // Comes after opening, so the ID and time are known to come from a holder of the pairing key
    // before the guard sees them.
    if (!options_.replayGuard->accept(sealed.payloadID, sealed.timestamp, options_.now())) {
        throw HostSwapPairingRefused("The invitation is stale or was seen before.");
    }
    auto& invitation = sealed.invitation;
    // Also applies to a reject, whose key must parse although it is not added.
    if (!hostSwapKeyBytes(invitation.sharedKey)) throw HostSwapPairingRefused("A paired key must be 32 bytes.");
    if (invitation.action != HostSwapPairingInvitation::Action::reject) {
        keys_.addPairedKey(invitation.sender.id, invitation.sharedKey, options_.now());
    }
    return invitation;
}

} // namespace WexCore

#pragma once

// The Host Swap cipher over a key holder (the synced preferences in the
// applications, an in-memory holder in tests). Messages are sealed with
// AES-256-GCM under this computer's shared key:
//
//   0x02 ‖ keyID (8) ‖ nonce (12) ‖ ciphertext ‖ tag (16)
//
// with the caller's 16-byte IV as associated data. decipher() picks the key
// by keyID among the own key and the paired ones, refuses every other form
// (the older CBC form included) and names the paired computer whose key it
// was, so the transport can require the sender it claims.
//
// GUARANTEES
// - Reading never creates a key; only cipher() (and the pairing handshake,
//   through ensureSharedMultiHostKey()) may.
// - A paired key is 32 bytes and never our own; adding one twice stores it
//   once. No key reaches a log line or an error text.
//
//   const auto iv = provider.generateIV();
//   const auto sealed = provider.cipher(payload, iv);
//   const auto opened = provider.decipher(sealed, iv, [](const auto& plain) { return decodes(plain); });
//   if (opened.peerID != claimedSender) refuse();

#include "WexCore/HostSwap/HostSwapPairedKey.hpp"
#include "WexBase/Data.hpp"
#include "WexBase/UnfairLock.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexCore {

class HostSwapEncryptionProvider {
public:
    virtual ~HostSwapEncryptionProvider() = default;

    // ---- The key holder ----
    // This computer's stored shared key; never makes one.
    virtual std::optional<std::string> sharedMultiHostKey() = 0;
    // The stored key when it is a usable 32-byte key, else a new one stored
    // in its place; none while the first iCloud synchronisation is pending.
    virtual std::optional<std::string> ensureSharedMultiHostKey() = 0;
    // The paired computers' keys, in pairing order (entries of another form skipped).
    virtual std::vector<HostSwapPairedKey> pairedMultiHostKeys() const = 0;
    // The first paired key of that keyID in pairing order, decoded; null when
    // there is none or it is no usable key. The default scans
    // pairedMultiHostKeys(); a holder that keeps them decoded overrides it
    // and hands out the kept key itself.
    virtual std::shared_ptr<const HostSwapOpeningKey> pairedOpeningKey(platform::crypto::ByteView keyID) const;
    // A locked read-modify-write of the paired keys; change answers whether it changed them.
    virtual void modifyPairedMultiHostKeys(const std::function<bool(std::vector<HostSwapPairedKey>&)>& change) = 0;

    // ---- The cipher ----
    struct Deciphered {
        WexBase::Data plaintext;
        // The paired computer whose key opened it; none for our own key.
        std::optional<std::string> peerID;
    };

    // 16 random bytes.
    static WexBase::Data generateInitializationVector();
    WexBase::Data generateIV() const { return generateInitializationVector(); }
    // Throws HostSwapEncryptionError while no shared key can be made.
    WexBase::Data cipher(const WexBase::Data& data, const WexBase::Data& initializationVector);
    // Throws HostSwapDecipherError when the form, the key, the bytes or checkValid refuse it.
    Deciphered decipher(const WexBase::Data& data, const WexBase::Data& initializationVector,
                        const std::function<bool(const WexBase::Data&)>& checkValid);
    // Stores a paired computer's key once. Throws HostSwapPairingRefused for a
    // key that is not 32 bytes or is our own.
    void addPairedKey(const std::string& peerID, const std::string& key, WexBase::Date now = WexBase::Date::now());
    void addPairedSharedMultiHostKey(const std::string& peerID, const std::string& key) { addPairedKey(peerID, key); }
    // Our own key (without making one) or a paired one.
    bool isAuthorizedMultiHostKey(const std::string& key);
    // Forgets every paired key; our own stays.
    void unpairAllHostSwapPeers();

protected:
    // This computer's stored shared key as one shared snapshot. The default
    // wraps sharedMultiHostKey(); a holder that keeps its last read hands
    // out that same object while the key is unchanged, so opening a message
    // knows its derived key still holds without copying or comparing texts.
    virtual std::shared_ptr<const std::optional<std::string>> sharedMultiHostKeySnapshot();

private:
    // The own key and its keyID, derived once per key text and shared, not
    // copied, by every message it opens; source is the snapshot it was
    // derived from (held, so its address is never another snapshot's).
    struct OwnKey {
        std::shared_ptr<const std::optional<std::string>> source;
        platform::crypto::SymmetricKey key;
        WexBase::Data keyID;
    };
    std::shared_ptr<const OwnKey> ownKey();
    // The same for the key text that seals: the memo while it is that text.
    std::shared_ptr<const OwnKey> sealingKey(std::string keyText);
    // Null when the source's text is no usable key.
    static std::shared_ptr<const OwnKey> derivedOwnKey(std::shared_ptr<const std::optional<std::string>> source);

    WexBase::UnfairLock ownKeyLock_;
    std::shared_ptr<const OwnKey> ownKeyMemo_ WEX_GUARDED_BY(ownKeyLock_);
};

} // namespace WexCore

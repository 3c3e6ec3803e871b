/*
 * Seals outgoing messages under this computer's own key and opens incoming ones with whichever
 * known key the message names. cipher() asks the holder for a key, creating one if needed, while
 * decipher() only reads: first the own key, then the paired ones. Both directions share one memo
 * of the derived own key, guarded by ownKeyLock_, which is never held during a call to the holder.
 * Changes to the paired keys go through the holder's locked modify call, whose callback reports
 * whether anything changed.
 */
#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"

#include "WexCore/HostSwap/HostSwapEncryptionError.hpp"
#include "WexCore/HostSwap/HostSwapKeyText.hpp"
#include "WexBase/BuildIdentity.hpp"
#include "platform/crypto/AesGcm.hpp"
#include "platform/log/Logger.hpp"

#include <algorithm>

namespace WexCore {

namespace {

constexpr std::uint8_t kFormVersion = 0x02;
constexpr std::size_t kIVSize = 16;
// One version byte and the 8-byte keyID make 9 bytes in front of the sealed box.
constexpr std::size_t kHeaderSize = 1 + kHostSwapKeyIDSize;

const platform::log::Logger& cryptoLogger() {
    static const platform::log::Logger instance(WexBase::BuildIdentity::identifier("WexCore"), "SyncedPreferences+Crypto");
    return instance;
}

// Lengths are compared first, so constantTimeEqual only ever gets views of equal size.
bool sameBytes(platform::crypto::ByteView a, platform::crypto::ByteView b) {
    return a.size() == b.size() && platform::crypto::constantTimeEqual(a, b);
}

} // namespace

HostSwapDecipherError::HostSwapDecipherError()
    : DomainError(WexBase::BuildIdentity::identifier("WexCore"), 1, "Failed to decipher payload") {}

std::shared_ptr<const HostSwapOpeningKey> HostSwapEncryptionProvider::pairedOpeningKey(platform::crypto::ByteView keyID) const {
    // The list is returned by value and lives as long as the loop, so the matching entry's peerID
    // can be moved out of it.
    for (auto& paired : pairedMultiHostKeys()) {
        if (!sameBytes(paired.keyID, keyID)) continue;
        auto bytes = hostSwapKeyBytes(paired.key);
        // An unusable key ends the search; a later entry with the same keyID is not tried.
        if (!bytes) return nullptr;
        return std::make_shared<const HostSwapOpeningKey>(
            HostSwapOpeningKey{std::move(paired.peerID), platform::crypto::SymmetricKey(std::move(*bytes))});
    }
    return nullptr;
}

// Each call makes a new object, so with this default the pointer test in ownKey() misses and the
// text comparison decides.
std::shared_ptr<const std::optional<std::string>> HostSwapEncryptionProvider::sharedMultiHostKeySnapshot() {
    return std::make_shared<const std::optional<std::string>>(sharedMultiHostKey());
}

std::shared_ptr<const HostSwapEncryptionProvider::OwnKey> HostSwapEncryptionProvider::ownKey() {
    auto stored = sharedMultiHostKeySnapshot();
    if (!stored || !*stored) return nullptr;
    const auto& text = **stored;
    std::shared_ptr<const OwnKey> previous;
    {
        // The lock covers only the memo pointer. Comparing texts and deriving a key happen outside
        // it.
        WexBase::UnfairLockGuard guard(ownKeyLock_);
        if (ownKeyMemo_ && ownKeyMemo_->source == stored) return ownKeyMemo_;
        previous = ownKeyMemo_;
    }
    std::shared_ptr<const OwnKey> own;
    // A memo is stored only for a source that holds a text, so the double dereference needs no
    // check.
    if (previous && **previous->source == text) {
        // A new read of the same key: kept under the new snapshot, not derived again.
        own = std::make_shared<const OwnKey>(OwnKey{std::move(stored), previous->key, previous->keyID});
    } else {
        own = derivedOwnKey(std::move(stored));
        if (!own) return nullptr;
    }
    // Two threads may arrive here together; the last one's memo stays, and each returns the key
    // for the snapshot it read. A replaced memo lives on while a message still uses it.
    WexBase::UnfairLockGuard guard(ownKeyLock_);
    ownKeyMemo_ = own;
    return own;
}

// The source must be non-null and hold a text; both callers make sure of that.
std::shared_ptr<const HostSwapEncryptionProvider::OwnKey> HostSwapEncryptionProvider::derivedOwnKey(
    std::shared_ptr<const std::optional<std::string>> source) {
    auto bytes = hostSwapKeyBytes(**source);
    if (!bytes) return nullptr;
    // The keyID is computed before the bytes are moved into the symmetric key.
    auto keyID = hostSwapKeyID(*bytes);
    return std::make_shared<const OwnKey>(OwnKey{std::move(source), platform::crypto::SymmetricKey(std::move(*bytes)), std::move(keyID)});
}

WexBase::Data HostSwapEncryptionProvider::generateInitializationVector() { return platform::crypto::randomBytes(kIVSize); }

std::shared_ptr<const HostSwapEncryptionProvider::OwnKey> HostSwapEncryptionProvider::sealingKey(std::string keyText) {
    {
        WexBase::UnfairLockGuard guard(ownKeyLock_);
        if (ownKeyMemo_ && **ownKeyMemo_->source == keyText) return ownKeyMemo_;
    }
    // The new source is not the holder's snapshot, so the next ownKey() matches by text and takes
    // over the derived key without deriving it again.
    auto own = derivedOwnKey(std::make_shared<const std::optional<std::string>>(std::move(keyText)));
    if (!own) return nullptr;
    WexBase::UnfairLockGuard guard(ownKeyLock_);
    ownKeyMemo_ = own;
    return own;
}

WexBase::Data HostSwapEncryptionProvider::cipher(const WexBase::Data& data, const WexBase::Data& initializationVector) {
    auto keyText = ensureSharedMultiHostKey();
    if (!keyText) throw HostSwapEncryptionError();
    // Sealing uses the very text the holder just returned; a second read could find another key or
    // none.
    const auto own = sealingKey(std::move(*keyText));
    if (!own) throw HostSwapEncryptionError();
    const auto box = platform::crypto::AesGcm::seal(data, own->key, std::nullopt, initializationVector);
    WexBase::Data sealed{kFormVersion};
    sealed.insert(sealed.end(), own->keyID.begin(), own->keyID.end());
    const auto combined = box.combined();
    // The combined box is nonce, ciphertext and tag, so a 100-byte payload gives 9 + 12 + 100 + 16
    // = 137 bytes.
    sealed.insert(sealed.end(), combined.begin(), combined.end());
    return sealed;
}

HostSwapEncryptionProvider::Deciphered HostSwapEncryptionProvider::decipher(
    const WexBase::Data& data, const WexBase::Data& initializationVector, const std::function<bool(const WexBase::Data&)>& checkValid) {
    using platform::crypto::AesGcm;
    // The length is tested first, which keeps data[0] and the keyID view in bounds. The minimum is
    // 9 + 12 + 16 = 37 bytes, an empty plaintext.
    if (data.size() < kHeaderSize + AesGcm::kNonceSize + AesGcm::kTagSize || data[0] != kFormVersion) throw HostSwapDecipherError();
    const auto keyID = std::span(data).subspan(1, kHostSwapKeyIDSize);

    // The key named by keyID: our own, else a paired one. Both are the
    // holders' kept keys, held here only for this message.
    const auto own = ownKey();
    std::shared_ptr<const HostSwapOpeningKey> paired;
    // This raw pointer looks into own or paired, which must both stay in scope until the message
    // is opened.
    const platform::crypto::SymmetricKey* key = nullptr;
    if (own && sameBytes(own->keyID, keyID)) {
        key = &own->key;
    } else if ((paired = pairedOpeningKey(keyID))) {
        key = &paired->key;
    }
    if (!key) throw HostSwapDecipherError();
    try {
        auto plaintext = AesGcm::openCombined(std::span(data).subspan(kHeaderSize), *key, initializationVector);
        // checkValid sees only a plaintext whose tag and IV have already matched.
        if (!checkValid(plaintext)) throw HostSwapDecipherError();
        // paired is set only when the own key did not match, so an absent peerID means our own key
        // opened the message.
        return {std::move(plaintext), paired ? std::optional(paired->peerID) : std::nullopt};
    } catch (const platform::crypto::CryptoError&) {
        throw HostSwapDecipherError();
    }
}

void HostSwapEncryptionProvider::addPairedKey(const std::string& peerID, const std::string& key, WexBase::Date now) {
    cryptoLogger().debug("addPairedSharedMultiHostKey(_:)");
    const auto bytes = hostSwapKeyBytes(key);
    if (!bytes) throw HostSwapPairingRefused("A paired key must be 32 bytes.");
    if (const auto own = sharedMultiHostKey(); own && *own == key) throw HostSwapPairingRefused("A computer cannot pair with its own key.");
    const auto keyID = hostSwapKeyID(*bytes);
    modifyPairedMultiHostKeys([&](std::vector<HostSwapPairedKey>& list) {
        // Only the same key for the same peer counts as known. A new key for a known peer is
        // appended, and the older entry stays usable.
        const bool known = std::any_of(list.begin(), list.end(), [&](const auto& paired) { return paired.key == key && paired.peerID == peerID; });
        if (known) return false;
        list.push_back({peerID, keyID, now, key});
        return true;
    });
}

bool HostSwapEncryptionProvider::isAuthorizedMultiHostKey(const std::string& key) {
    // The own key is tried first, so a match avoids reading the paired list.
    if (const auto own = sharedMultiHostKey(); own && *own == key) return true;
    const auto paired = pairedMultiHostKeys();
    return std::any_of(paired.begin(), paired.end(), [&](const auto& entry) { return entry.key == key; });
}

void HostSwapEncryptionProvider::unpairAllHostSwapPeers() {
    cryptoLogger().debug("unpairAllHostSwapPeers()");
    modifyPairedMultiHostKeys([](std::vector<HostSwapPairedKey>& list) {
        // Returning false for an empty list tells the holder that nothing changed.
        if (list.empty()) return false;
        list.clear();
        return true;
    });
}

} // namespace WexCore

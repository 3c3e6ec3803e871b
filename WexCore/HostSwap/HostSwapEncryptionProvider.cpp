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
constexpr std::size_t kHeaderSize = 1 + kHostSwapKeyIDSize;

const platform::log::Logger& cryptoLogger() {
    static const platform::log::Logger instance(WexBase::BuildIdentity::identifier("WexCore"), "SyncedPreferences+Crypto");
    return instance;
}

bool sameBytes(const WexBase::Data& a, const WexBase::Data& b) {
    return a.size() == b.size() && platform::crypto::constantTimeEqual(a, b);
}

} // namespace

HostSwapDecipherError::HostSwapDecipherError()
    : DomainError(WexBase::BuildIdentity::identifier("WexCore"), 1, "Failed to decipher payload") {}

std::optional<HostSwapOpeningKey> HostSwapEncryptionProvider::pairedOpeningKey(const WexBase::Data& keyID) const {
    for (auto& paired : pairedMultiHostKeys()) {
        if (!sameBytes(paired.keyID, keyID)) continue;
        auto bytes = hostSwapKeyBytes(paired.key);
        if (!bytes) return std::nullopt;
        return HostSwapOpeningKey{std::move(paired.peerID), std::move(*bytes)};
    }
    return std::nullopt;
}

std::optional<HostSwapEncryptionProvider::OwnKey> HostSwapEncryptionProvider::ownKey() {
    const auto text = sharedMultiHostKey();
    if (!text) return std::nullopt;
    {
        WexBase::UnfairLockGuard guard(ownKeyLock_);
        if (ownKeyMemo_ && ownKeyMemo_->text == *text) return ownKeyMemo_;
    }
    auto bytes = hostSwapKeyBytes(*text);
    if (!bytes) return std::nullopt;
    OwnKey own{*text, *bytes, hostSwapKeyID(*bytes)};
    WexBase::UnfairLockGuard guard(ownKeyLock_);
    ownKeyMemo_ = own;
    return own;
}

WexBase::Data HostSwapEncryptionProvider::generateInitializationVector() { return platform::crypto::randomBytes(kIVSize); }

WexBase::Data HostSwapEncryptionProvider::cipher(const WexBase::Data& data, const WexBase::Data& initializationVector) {
    const auto keyText = ensureSharedMultiHostKey();
    if (!keyText) throw HostSwapEncryptionError();
    const auto keyBytes = hostSwapKeyBytes(*keyText);
    if (!keyBytes) throw HostSwapEncryptionError();
    const platform::crypto::SymmetricKey key(*keyBytes);
    const auto box = platform::crypto::AesGcm::seal(data, key, std::nullopt, initializationVector);
    WexBase::Data sealed{kFormVersion};
    const auto keyID = hostSwapKeyID(*keyBytes);
    sealed.insert(sealed.end(), keyID.begin(), keyID.end());
    const auto combined = box.combined();
    sealed.insert(sealed.end(), combined.begin(), combined.end());
    return sealed;
}

HostSwapEncryptionProvider::Deciphered HostSwapEncryptionProvider::decipher(
    const WexBase::Data& data, const WexBase::Data& initializationVector, const std::function<bool(const WexBase::Data&)>& checkValid) {
    using platform::crypto::AesGcm;
    if (data.size() < kHeaderSize + AesGcm::kNonceSize + AesGcm::kTagSize || data[0] != kFormVersion) throw HostSwapDecipherError();
    const WexBase::Data keyID(data.begin() + 1, data.begin() + kHeaderSize);

    // The key named by keyID: our own, else a paired one.
    std::optional<WexBase::Data> keyBytes;
    std::optional<std::string> peerID;
    if (auto own = ownKey(); own && sameBytes(own->keyID, keyID)) {
        keyBytes = std::move(own->bytes);
    } else if (auto paired = pairedOpeningKey(keyID)) {
        keyBytes = std::move(paired->bytes);
        peerID = std::move(paired->peerID);
    }
    if (!keyBytes) throw HostSwapDecipherError();
    try {
        const auto box = AesGcm::SealedBox::fromCombined(std::span(data).subspan(kHeaderSize));
        auto plaintext = AesGcm::open(box, platform::crypto::SymmetricKey(*keyBytes), initializationVector);
        if (!checkValid(plaintext)) throw HostSwapDecipherError();
        return {std::move(plaintext), std::move(peerID)};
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
        const bool known = std::any_of(list.begin(), list.end(), [&](const auto& paired) { return paired.key == key && paired.peerID == peerID; });
        if (known) return false;
        list.push_back({peerID, keyID, now, key});
        return true;
    });
}

bool HostSwapEncryptionProvider::isAuthorizedMultiHostKey(const std::string& key) {
    if (const auto own = sharedMultiHostKey(); own && *own == key) return true;
    const auto paired = pairedMultiHostKeys();
    return std::any_of(paired.begin(), paired.end(), [&](const auto& entry) { return entry.key == key; });
}

void HostSwapEncryptionProvider::unpairAllHostSwapPeers() {
    cryptoLogger().debug("unpairAllHostSwapPeers()");
    modifyPairedMultiHostKeys([](std::vector<HostSwapPairedKey>& list) {
        if (list.empty()) return false;
        list.clear();
        return true;
    });
}

} // namespace WexCore

/*
 * Parses the stored key texts once and builds a sorted index from keyID to decoded key. The
 * constructor fills both the list in pairing order and the index; look-ups then use a binary
 * search and hand out a shared pointer, so a found key stays alive even after this object is gone.
 */
#include "WexCore/HostSwap/HostSwapPairedKeys.hpp"

#include "WexCore/HostSwap/HostSwapKeyText.hpp"

#include <algorithm>
#include <cstring>

namespace WexCore {

namespace {

// A keyID as one integer for the sorted look-up; none for another size.
std::optional<std::uint64_t> keyIDNumber(platform::crypto::ByteView keyID) {
    if (keyID.size() != kHostSwapKeyIDSize) return std::nullopt;
    std::uint64_t number = 0;
    // Takes the machine's own byte order, which is enough because the number is compared with
    // others made here and is not stored or sent.
    std::memcpy(&number, keyID.data(), sizeof number);
    return number;
}

bool beforeKeyID(const std::pair<std::uint64_t, std::shared_ptr<const HostSwapOpeningKey>>& entry, std::uint64_t keyID) {
    return entry.first < keyID;
}

} // namespace

HostSwapPairedKeys::HostSwapPairedKeys(std::shared_ptr<const std::vector<std::string>> texts) : texts_(std::move(texts)) {
    for (const auto& text : *texts_) {
        auto paired = HostSwapPairedKey::fromStoredText(text);
        if (!paired) continue;
        // The first key of a keyID answers for it, usable or not; a stored
        // keyID of another size names no message's key.
        if (const auto number = keyIDNumber(paired->keyID)) {
            const auto at = std::lower_bound(openingKeyByKeyID_.begin(), openingKeyByKeyID_.end(), *number, beforeKeyID);
            if (at == openingKeyByKeyID_.end() || at->first != *number) {
                auto bytes = hostSwapKeyBytes(paired->key);
                // An unusable first key still gets an entry, a null one. If two stored keys share
                // a keyID and the first has a malformed key text, looking it up gives null rather
                // than the second.
                openingKeyByKeyID_.emplace(at, *number,
                                           bytes ? std::make_shared<const HostSwapOpeningKey>(HostSwapOpeningKey{
                                                       paired->peerID, platform::crypto::SymmetricKey(std::move(*bytes))})
                                                 : nullptr);
            }
        }
        // Comes last because it moves from paired, whose fields are read above. Keys left out of
        // the index are still listed.
        keys_.push_back(std::move(*paired));
    }
}

std::shared_ptr<const HostSwapOpeningKey> HostSwapPairedKeys::openingKey(platform::crypto::ByteView keyID) const {
    const auto number = keyIDNumber(keyID);
    if (!number) return nullptr;
    const auto at = std::lower_bound(openingKeyByKeyID_.begin(), openingKeyByKeyID_.end(), *number, beforeKeyID);
    return at != openingKeyByKeyID_.end() && at->first == *number ? at->second : nullptr;
}

} // namespace WexCore

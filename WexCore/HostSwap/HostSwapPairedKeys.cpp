#include "WexCore/HostSwap/HostSwapPairedKeys.hpp"

#include "WexCore/HostSwap/HostSwapKeyText.hpp"

namespace WexCore {

HostSwapPairedKeys::HostSwapPairedKeys(std::shared_ptr<const std::vector<std::string>> texts) : texts_(std::move(texts)) {
    for (const auto& text : *texts_) {
        auto paired = HostSwapPairedKey::fromStoredText(text);
        if (!paired) continue;
        // The first key of a keyID answers for it, usable or not.
        if (!openingKeyByKeyID_.contains(paired->keyID)) {
            auto bytes = hostSwapKeyBytes(paired->key);
            openingKeyByKeyID_.emplace(paired->keyID, bytes ? std::optional(HostSwapOpeningKey{paired->peerID, std::move(*bytes)})
                                                            : std::nullopt);
        }
        keys_.push_back(std::move(*paired));
    }
}

std::optional<HostSwapOpeningKey> HostSwapPairedKeys::openingKey(const WexBase::Data& keyID) const {
    const auto found = openingKeyByKeyID_.find(keyID);
    if (found == openingKeyByKeyID_.end()) return std::nullopt;
    return found->second;
}

} // namespace WexCore

#pragma once

// The paired keys as read from their stored texts once: in pairing order
// and by keyID, decoded, so that opening a message finds its key without
// parsing every stored text again. Immutable; any thread may read it.
//
//   const HostSwapPairedKeys keys(preference->storedValue());
//   if (const auto paired = keys.openingKey(keyID)) open(paired->key);

#include "WexCore/HostSwap/HostSwapPairedKey.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace WexCore {

class HostSwapPairedKeys {
public:
    // Texts of another form (an older release's bare key texts) are skipped.
    explicit HostSwapPairedKeys(std::shared_ptr<const std::vector<std::string>> texts);

    // Whether these keys were read from exactly that list (the same object).
    bool isReadFrom(const std::shared_ptr<const std::vector<std::string>>& texts) const { return texts == texts_; }
    const std::vector<HostSwapPairedKey>& all() const { return keys_; }
    // The first key in pairing order with that keyID, decoded (shared, not
    // copied); null when there is none or it is no usable key.
    std::shared_ptr<const HostSwapOpeningKey> openingKey(platform::crypto::ByteView keyID) const;

private:
    std::shared_ptr<const std::vector<std::string>> texts_;
    std::vector<HostSwapPairedKey> keys_;
    // Sorted by keyID (its 8 bytes as one integer), one entry per keyID;
    // null for a keyID whose first key is no usable key.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const HostSwapOpeningKey>>> openingKeyByKeyID_;
};

} // namespace WexCore

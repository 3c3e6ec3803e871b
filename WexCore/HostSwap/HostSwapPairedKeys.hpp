#pragma once

// The paired keys as read from their stored texts once: in pairing order
// and by keyID, decoded, so that opening a message finds its key without
// parsing every stored text again. Immutable; any thread may read it.
//
//   const HostSwapPairedKeys keys(preference->storedValue());
//   if (const auto paired = keys.openingKey(keyID)) open(paired->bytes);

#include "WexCore/HostSwap/HostSwapPairedKey.hpp"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace WexCore {

class HostSwapPairedKeys {
public:
    // Texts of another form (an older release's bare key texts) are skipped.
    explicit HostSwapPairedKeys(std::shared_ptr<const std::vector<std::string>> texts);

    // Whether these keys were read from exactly that list (the same object).
    bool isReadFrom(const std::shared_ptr<const std::vector<std::string>>& texts) const { return texts == texts_; }
    const std::vector<HostSwapPairedKey>& all() const { return keys_; }
    // The first key in pairing order with that keyID, decoded; none when it
    // is no usable key.
    std::optional<HostSwapOpeningKey> openingKey(const WexBase::Data& keyID) const;

private:
    std::shared_ptr<const std::vector<std::string>> texts_;
    std::vector<HostSwapPairedKey> keys_;
    std::map<WexBase::Data, std::optional<HostSwapOpeningKey>> openingKeyByKeyID_;
};

} // namespace WexCore

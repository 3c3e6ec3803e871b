#pragma once

// What the Host Swap cipher needs of its key holder: the keys of the paired
// Macs and this Mac's own shared key. The synced preferences answer both.

#include <optional>
#include <string>
#include <vector>

namespace WexCore {

class HostSwapEncryptionProvider {
public:
    virtual ~HostSwapEncryptionProvider() = default;
    // The shared keys of every paired Mac (the preference pairedMultiHostKeys).
    virtual std::vector<std::string> pairedKeys() const = 0;
    // This Mac's shared key; nothing while it cannot be made yet.
    virtual std::optional<std::string> sharedMultiHostKey() = 0;
};

} // namespace WexCore

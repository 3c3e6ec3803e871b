/*
 * Keeps the keys in public fields that a test can set up and inspect directly, with the own key
 * made on first demand and the paired list edited in place.
 */
#pragma once

// A key holder in memory for the cipher and handshake tests.

#include "WexCore/HostSwap/HostSwapEncryptionProvider.hpp"
#include "WexCore/HostSwap/HostSwapKeyText.hpp"

namespace HostSwapTestSupport {

class InMemoryHostSwapKeys : public WexCore::HostSwapEncryptionProvider {
public:
    std::optional<std::string> ownKey;
    bool cloudSyncPending = false;
    std::vector<WexCore::HostSwapPairedKey> paired;
    int pairedWrites = 0;

    std::optional<std::string> sharedMultiHostKey() override { return ownKey; }
    std::optional<std::string> ensureSharedMultiHostKey() override {
        // An existing key is returned even while sync is pending; only the making of a new one is
        // held back.
        if (ownKey) return ownKey;
        if (cloudSyncPending) return std::nullopt;
        ownKey = WexCore::makeHostSwapKeyText();
        return ownKey;
    }
    std::vector<WexCore::HostSwapPairedKey> pairedMultiHostKeys() const override { return paired; }
    void modifyPairedMultiHostKeys(const std::function<bool(std::vector<WexCore::HostSwapPairedKey>&)>& change) override {
        // Counts only edits that report a change. The list itself is edited directly, so nothing
        // is undone when the edit returns false.
        if (change(paired)) ++pairedWrites;
    }
};

} // namespace HostSwapTestSupport

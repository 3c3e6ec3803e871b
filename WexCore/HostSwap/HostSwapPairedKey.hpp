#pragma once

// A paired computer's shared key: whose it is, its keyID and when it was
// paired. Kept only in the keychain (the paired-keys preference), never in
// a settings suite or a log line.
//
// Stored form: the JSON text of {"peerID", "keyID", "pairedAt", "key"}.

#include "WexBase/Data.hpp"
#include "WexBase/Date.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include "platform/crypto/Crypto.hpp"

#include <optional>
#include <string>

namespace WexCore {

struct HostSwapPairedKey {
    std::string peerID;
    WexBase::Data keyID;
    WexBase::Date pairedAt;
    std::string key;

    std::string storedText() const;
    // None for a text of any other form (an older release's bare key text).
    static std::optional<HostSwapPairedKey> fromStoredText(const std::string& text);

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static HostSwapPairedKey decode(WexFoundation::Coding::KeyedDecoder& decoder);
    friend bool operator==(const HostSwapPairedKey&, const HostSwapPairedKey&) = default;
};

// A paired key as opening a message uses it: whose it is and its 32 bytes
// (wiped when the last holder lets go of it).
struct HostSwapOpeningKey {
    std::string peerID;
    platform::crypto::SymmetricKey key;
};

} // namespace WexCore

#include "WexCore/HostSwap/HostSwapPairedKey.hpp"

#include "WexFoundation/Coding/ValueCoding.hpp"

namespace WexCore {

std::string HostSwapPairedKey::storedText() const { return WexFoundation::Coding::toJSON(*this); }

std::optional<HostSwapPairedKey> HostSwapPairedKey::fromStoredText(const std::string& text) {
    try {
        return WexFoundation::Coding::fromJSON<HostSwapPairedKey>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void HostSwapPairedKey::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    encoder.encode("peerID", peerID);
    encoder.encode("keyID", keyID);
    encoder.encode("pairedAt", pairedAt);
    encoder.encode("key", key);
}

HostSwapPairedKey HostSwapPairedKey::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    HostSwapPairedKey paired;
    paired.peerID = decoder.decode<std::string>("peerID");
    paired.keyID = decoder.decode<WexBase::Data>("keyID");
    paired.pairedAt = decoder.decode<WexBase::Date>("pairedAt");
    paired.key = decoder.decode<std::string>("key");
    return paired;
}

} // namespace WexCore

/*
 * Converts a paired key to and from its stored JSON text and its keyed form, with one field table
 * behind encode and decode. The text holds the key itself, so it must be kept as secret as the
 * key.
 */
#include "WexCore/HostSwap/HostSwapPairedKey.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/Coding/ValueCoding.hpp"

template <>
struct WexFoundation::Coding::RecordFields<WexCore::HostSwapPairedKey> {
    using R = WexCore::HostSwapPairedKey;
    // Renaming an entry changes the stored form, so texts written earlier no longer match it.
    static constexpr auto table = fields(field("peerID", &R::peerID), field("keyID", &R::keyID), field("pairedAt", &R::pairedAt),
                                         field("key", &R::key));
};

namespace WexCore {

std::string HostSwapPairedKey::storedText() const { return WexFoundation::Coding::toJSON(*this); }

std::optional<HostSwapPairedKey> HostSwapPairedKey::fromStoredText(const std::string& text) {
    // A parse failure becomes none, so a reader of many texts can skip a bad one.
    try {
        return WexFoundation::Coding::fromJSON<HostSwapPairedKey>(text);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void HostSwapPairedKey::encode(WexFoundation::Coding::KeyedEncoder& encoder) const { WexFoundation::Coding::encodeFields(encoder, *this); }

HostSwapPairedKey HostSwapPairedKey::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<HostSwapPairedKey>(decoder);
}

} // namespace WexCore

/*
 * Decodes the manifest through a table that pairs each property-list key with its member: the
 * Codable entry opens a keyed view and passes it to DeviceLoopManifest::decode, which runs the
 * table.
 */
#include "WexCore/DeviceAssets/DeviceLoopManifest.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"
#include "WexFoundation/RemoteAssets/RemoteAsset.hpp"

template <>
struct WexFoundation::Coding::RecordFields<WexCore::DeviceLoopManifest> {
    using R = WexCore::DeviceLoopManifest;
    static constexpr auto table =
        fields(field("version", &R::version, zeroWhenMissing), field("minOSVersion", &R::minOSVersion, zeroWhenMissing),
               field("minAppVersion", &R::minAppVersion, zeroWhenMissing), field("metrics", &R::metrics),
               field("filters", &R::filters));
};

namespace WexCore {

// Stops the build when the manifest no longer meets what RemoteAsset asks of a type.
static_assert(WexFoundation::RemoteAsset<DeviceLoopManifest>);

DeviceLoopManifest DeviceLoopManifest::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<DeviceLoopManifest>(decoder);
}

} // namespace WexCore

WexCore::DeviceLoopManifest
WexFoundation::Coding::Codable<WexCore::DeviceLoopManifest>::decode(const Decoder& decoder) {
    // Needs a name, because decode takes the keyed decoder by non-const reference.
    KeyedDecoder keyed = decoder.keyed();
    return WexCore::DeviceLoopManifest::decode(keyed);
}

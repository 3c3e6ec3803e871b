#include "WexFoundation/Knowledge/MobileDeviceIDMap.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

namespace WexFoundation {

namespace {

void removeEveryModelPiece(std::string& text, std::string_view piece) {
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}

} // namespace

template <>
struct Coding::RecordFields<MobileDeviceIDMap> {
    using R = MobileDeviceIDMap;
    static constexpr auto table = fields(field("type", &R::type), field("value", &R::value), field("id", &R::id));
};

template <>
struct Coding::RecordFields<MacDeviceIDMap> {
    using R = MacDeviceIDMap;
    static constexpr auto table = fields(field("type", &R::type), field("value", &R::value), field("id", &R::id));
};

bool deviceIDMapMatches(MapType type, std::string_view value, std::string_view model) {
    if (type == MapType::prefix) return model.starts_with(value);
    return !model.empty() && value.find(model) != std::string_view::npos;
}

std::string MobileDeviceIDMap::normalisedModel(std::string_view model) {
    std::string normalised(model);
    for (const std::string_view piece : {"AP", "aAP", "AAP"}) removeEveryModelPiece(normalised, piece);
    return normalised;
}

bool MobileDeviceIDMap::matches(std::string_view model) const {
    return deviceIDMapMatches(type, value, normalisedModel(model));
}

void MobileDeviceIDMap::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
MobileDeviceIDMap MobileDeviceIDMap::decode(Coding::KeyedDecoder& decoder) {
    return Coding::decodeFields<MobileDeviceIDMap>(decoder);
}

void MacDeviceIDMap::encode(Coding::KeyedEncoder& encoder) const { Coding::encodeFields(encoder, *this); }
MacDeviceIDMap MacDeviceIDMap::decode(Coding::KeyedDecoder& decoder) { return Coding::decodeFields<MacDeviceIDMap>(decoder); }

} // namespace WexFoundation

std::size_t std::hash<WexFoundation::MobileDeviceIDMap>::operator()(const WexFoundation::MobileDeviceIDMap& entry) const noexcept {
    return WexFoundation::Coding::hashFields(entry);
}

std::size_t std::hash<WexFoundation::MacDeviceIDMap>::operator()(const WexFoundation::MacDeviceIDMap& entry) const noexcept {
    return WexFoundation::Coding::hashFields(entry);
}

#include "WexFoundation/Knowledge/MobileDeviceIDMap.hpp"

namespace WexFoundation {

namespace {

void removeAll(std::string& text, std::string_view piece) {
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at)) text.erase(at, piece.size());
}

} // namespace

std::string MobileDeviceIDMap::normalisedModel(std::string_view model) {
    std::string normalised(model);
    for (const std::string_view piece : {"AP", "aAP", "AAP"}) removeAll(normalised, piece);
    return normalised;
}

bool MobileDeviceIDMap::matches(std::string_view model) const {
    const std::string normalised = normalisedModel(model);
    if (type == MapType::prefix) return normalised.starts_with(value);
    return !normalised.empty() && value.find(normalised) != std::string::npos;
}

} // namespace WexFoundation

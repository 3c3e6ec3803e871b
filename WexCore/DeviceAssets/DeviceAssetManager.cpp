#include "WexCore/DeviceAssets/DeviceAssetManager.hpp"

#include "WexFoundation/Coding/RecordFields.hpp"

#include <fmt/format.h>

template <>
struct WexFoundation::Coding::RecordFields<WexCore::DeviceAssetManager::PrefetchRequest> {
    using R = WexCore::DeviceAssetManager::PrefetchRequest;
    static constexpr auto table = fields(field("model", &R::model), field("colorCode", &R::colorCode));
};

namespace WexCore {

using PrefetchRequest = DeviceAssetManager::PrefetchRequest;

std::string PrefetchRequest::description() const {
    return fmt::format("PrefetchRequest(model: \"{}\", colorCode: {})", model, colorCode);
}

void PrefetchRequest::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    WexFoundation::Coding::encodeFields(encoder, *this);
}

PrefetchRequest PrefetchRequest::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    return WexFoundation::Coding::decodeFields<PrefetchRequest>(decoder);
}

} // namespace WexCore

std::size_t std::hash<WexCore::DeviceAssetManager::PrefetchRequest>::operator()(
    const WexCore::DeviceAssetManager::PrefetchRequest& request) const noexcept {
    return WexFoundation::Coding::hashFields(request);
}

#pragma once

// The process-wide manager of device artwork. This header holds the records
// its callers hand it.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace WexCore {

class DeviceAssetManager {
public:
    // A caller's wish to have the artwork of a product type and colour
    // fetched ahead of need.
    struct PrefetchRequest {
        std::string model;
        std::int64_t colorCode = 0;

        static PrefetchRequest make(std::string model, std::int64_t colorCode) { return {std::move(model), colorCode}; }

        // "PrefetchRequest(model: \"X9\", colorCode: 1)", the form in log lines.
        std::string description() const;

        // Keys "model" and "colorCode", both required.
        void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
        static PrefetchRequest decode(WexFoundation::Coding::KeyedDecoder& decoder);

        friend bool operator==(const PrefetchRequest&, const PrefetchRequest&) = default;
    };
};

} // namespace WexCore

template <>
struct std::hash<WexCore::DeviceAssetManager::PrefetchRequest> {
    std::size_t operator()(const WexCore::DeviceAssetManager::PrefetchRequest& request) const noexcept;
};

#pragma once

// The first version of each platform that has a symbol. Keyed form: "iOS",
// "tvOS", "macOS", "watchOS", each a version text ("14.0.0"), all written and
// all required. WexSymbol::Availability names the same type.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstddef>
#include <functional>

namespace WexFoundation {

struct WexSymbolAvailability {
    LodoFoundation::SoftwareVersion iOS;
    LodoFoundation::SoftwareVersion tvOS;
    LodoFoundation::SoftwareVersion macOS;
    LodoFoundation::SoftwareVersion watchOS;

    void encode(Coding::KeyedEncoder& encoder) const;
    static WexSymbolAvailability decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const WexSymbolAvailability&, const WexSymbolAvailability&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::WexSymbolAvailability> {
    std::size_t operator()(const WexFoundation::WexSymbolAvailability& availability) const noexcept;
};

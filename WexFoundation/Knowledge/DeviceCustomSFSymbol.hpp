#pragma once

// A system symbol the user chose for one part of a device, with the first
// system version that has it. Keyed form: "i" the symbol name (required), "m"
// the minimum version as "major.minor.patch" (written only when present).

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

struct DeviceCustomSFSymbol {
    std::string id;
    std::optional<LodoFoundation::SoftwareVersion> minSystemVersion{};

    // True without a minimum, else when the running system
    // (SoftwareVersion::currentOS()) is at least the minimum.
    bool isSupported() const;
    const std::string& description() const { return id; }

    void encode(Coding::KeyedEncoder& encoder) const;
    static DeviceCustomSFSymbol decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceCustomSFSymbol&, const DeviceCustomSFSymbol&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceCustomSFSymbol> {
    std::size_t operator()(const WexFoundation::DeviceCustomSFSymbol& symbol) const noexcept;
};

#pragma once

// A system symbol name from the device characteristics map, with the first
// system version that has it and a name to use before that version.
//
// Two stored forms: the bare name (one text), written whenever there is no
// minimum version (a fallback is then not written); and the keyed form
// "name" (required), "minSystemVersion", "fallbackName", written when there is
// a minimum. Decoding reads a record as the keyed form (whose errors stand)
// and anything else as the bare name.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

// True without a minimum, else when the running system
// (SoftwareVersion::currentOS()) is at least the minimum.
bool isSymbolVersionSupported(const std::optional<LodoFoundation::SoftwareVersion>& minSystemVersion);

struct DeviceSFSymbol {
    std::string name;
    std::optional<LodoFoundation::SoftwareVersion> minSystemVersion{};
    std::optional<std::string> fallbackName{};

    bool isSupported() const { return isSymbolVersionSupported(minSystemVersion); }
    // The name when supported, else the fallback (which may be absent).
    std::optional<std::string> supportedName() const;

    void encode(Coding::Encoder& encoder) const;
    static DeviceSFSymbol decode(Coding::Decoder& decoder);

    friend bool operator==(const DeviceSFSymbol&, const DeviceSFSymbol&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceSFSymbol> {
    std::size_t operator()(const WexFoundation::DeviceSFSymbol& symbol) const noexcept;
};

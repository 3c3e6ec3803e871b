#pragma once

// The system symbol names of a headset model and its parts, under one version
// gate. Keyed form: "main" (required), "left", "right", "case",
// "minSystemVersion" (each written only when present).

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

struct HeadsetSFSymbols {
    std::string main;
    std::optional<std::string> left{};
    std::optional<std::string> right{};
    std::optional<std::string> chargingCase{}; // key "case"
    std::optional<LodoFoundation::SoftwareVersion> minSystemVersion{};

    // The version gate on minSystemVersion.
    bool isSupported() const;
    // The name of a position (case for the charging case); no version gate.
    std::optional<std::string> name(Battery::Position position) const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static HeadsetSFSymbols decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const HeadsetSFSymbols&, const HeadsetSFSymbols&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::HeadsetSFSymbols> {
    std::size_t operator()(const WexFoundation::HeadsetSFSymbols& symbols) const noexcept;
};

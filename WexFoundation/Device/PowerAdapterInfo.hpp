#pragma once

// The external power adapter of this Mac, as the system describes it. Keyed
// form: the field names; "manufacturer", "adapterID", "firmwareVersion" and
// "hardwareVersion" only when present.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace WexFoundation {

struct PowerAdapterInfo {
    std::int64_t current = 0;
    std::int64_t watts = 0;
    std::int64_t voltage = 0;
    std::optional<std::string> manufacturer{};
    std::string name;
    std::string model;
    std::optional<std::int64_t> adapterID{};
    std::optional<std::string> firmwareVersion{};
    std::optional<std::string> hardwareVersion{};

    // adapterID, or 0 without one.
    std::int64_t id() const { return adapterID.value_or(0); }

    void encode(Coding::KeyedEncoder& encoder) const;
    static PowerAdapterInfo decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const PowerAdapterInfo&, const PowerAdapterInfo&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::PowerAdapterInfo> {
    std::size_t operator()(const WexFoundation::PowerAdapterInfo& info) const noexcept;
};

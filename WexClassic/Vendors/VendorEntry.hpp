#pragma once

// One object of a vendor file: the identifier as a number ("code", the
// Bluetooth file) or as hexadecimal digits without prefix ("hexCode", the USB
// file), and the company name. Keyed form: "code" and "hexCode" only when
// present (null reads as absent), "name" required.

#include "WexFoundation/Coding/Forward.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace WexClassic {

struct VendorEntry {
    std::optional<std::uint16_t> code{};
    std::optional<std::string> hexCode{};
    std::string name{};

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static VendorEntry decode(WexFoundation::Coding::KeyedDecoder& decoder);

    friend bool operator==(const VendorEntry&, const VendorEntry&) = default;
};

} // namespace WexClassic

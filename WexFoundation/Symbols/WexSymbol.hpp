#pragma once

// One symbol of the system's symbol set: its name, restriction note,
// availability per platform, category ids and search keywords.
//
// Keyed form: "id", "restriction" (only when present), "availability",
// "categories", "keywords"; all but "restriction" required, unknown keys
// ignored. cleanID() is the id without its dots; only decoding sets it (a
// record made in memory keeps it empty) and it is never encoded, yet it takes
// part in equality and the hash, so a record made in memory differs from the
// same record read back.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/LodoFoundation/SoftwareVersion.hpp"
#include "WexFoundation/Symbols/WexSymbolAvailability.hpp"
#include "WexFoundation/Symbols/WexSymbolVariant.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace WexFoundation {

class WexSymbol {
public:
    using Variant = WexSymbolVariant;
    using Availability = WexSymbolAvailability;

    std::string id;
    std::optional<std::string> restriction;
    Availability availability;
    std::vector<std::string> categories;
    std::vector<std::string> keywords;

    WexSymbol() = default;
    WexSymbol(std::string id, std::optional<std::string> restriction, Availability availability,
              std::vector<std::string> categories, std::vector<std::string> keywords);

    // Empty unless the record was decoded.
    const std::string& cleanID() const { return cleanID_; }

    // The variants the name's components after the first carry.
    std::set<Variant> variantTraits() const { return variantSet(variantBits(id)); }
    // The macOS availability.
    const LodoFoundation::SoftwareVersion& minOSVersion() const { return availability.macOS; }
    // The running system is at least minOSVersion().
    bool isAvailable() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static WexSymbol decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const WexSymbol&, const WexSymbol&) = default;

private:
    std::string cleanID_;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::WexSymbol> {
    std::size_t operator()(const WexFoundation::WexSymbol& symbol) const noexcept;
};

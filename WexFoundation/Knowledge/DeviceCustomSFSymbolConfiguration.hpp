#pragma once

// One device's custom icon: at most one chosen symbol per part. Keyed form:
// "s" (required), an array alternating a part's raw value and that part's
// symbol record, pair after pair (how keyed coding writes a map whose keys
// are neither texts nor integers); the registry stores configurations in
// this form in the app-group suite and the cloud store.
//
//   DeviceCustomSFSymbolConfiguration configuration;
//   configuration.set(DeviceIconPart::leftBud, DeviceCustomSFSymbol{"earbuds"});
//   configuration[DeviceIconPart::leftBud];             // the symbol
//   configuration.set(DeviceIconPart::leftBud, std::nullopt);   // removes it

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Knowledge/DeviceCustomSFSymbol.hpp"
#include "WexFoundation/Knowledge/DeviceIconPart.hpp"

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace WexFoundation {

struct DeviceCustomSFSymbolConfiguration {
    // Kept in raw-value order, so equality and hashing ignore insertion order.
    std::map<DeviceIconPart, DeviceCustomSFSymbol> symbolByPart{};

    std::optional<DeviceCustomSFSymbol> operator[](DeviceIconPart part) const;
    // Stores the symbol for the part, replacing any earlier one; none removes the entry.
    void set(DeviceIconPart part, std::optional<DeviceCustomSFSymbol> symbol);

    // "<part>: <symbol>" per entry, joined with " | "; empty text when empty.
    std::string description() const;

    void encode(Coding::KeyedEncoder& encoder) const;
    static DeviceCustomSFSymbolConfiguration decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const DeviceCustomSFSymbolConfiguration&, const DeviceCustomSFSymbolConfiguration&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::DeviceCustomSFSymbolConfiguration> {
    std::size_t operator()(const WexFoundation::DeviceCustomSFSymbolConfiguration& configuration) const noexcept;
};

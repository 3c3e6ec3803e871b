#pragma once

// Entries of the device characteristics map's tables from hardware models to
// industrial designs ("D22AP" → "D22ish"), tried in order: MobileDeviceIDMap
// for iPhones, iPads and other lockdown devices, MacDeviceIDMap for Macs.
// Keyed form: "type" (MapType's raw text), "value" and "id", all required.

#include "WexFoundation/Coding/Forward.hpp"
#include "WexFoundation/Records/EnumTable.hpp"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace WexFoundation {

// How an entry's value is compared with a model. Coded as "model" or
// "prefix"; any other text (also "Model") fails decoding.
enum class MapType { model, prefix };

template <>
struct EnumTraits<MapType> {
    static constexpr std::string_view typeName = "MapType";
    static constexpr EnumCase<MapType, std::string_view> cases[] = {
        {MapType::model, "model", "model"},
        {MapType::prefix, "prefix", "prefix"},
    };
};

// Whether an entry matches a model as given (no normalisation): a prefix
// entry when the model begins with value, a model entry when value contains
// the model (several models may be listed in one value); an empty model
// matches no model entry.
bool deviceIDMapMatches(MapType type, std::string_view value, std::string_view model);

struct MobileDeviceIDMap {
    using MapType = WexFoundation::MapType;

    MapType type = MapType::model;
    // A model text, several in one text, or a model prefix.
    std::string value{};
    // The industrial design a matching model has.
    std::string id{};

    // deviceIDMapMatches() with the normalised model.
    bool matches(std::string_view model) const;
    // The model with every "AP", then "aAP", then "AAP" removed (the first
    // step leaves none of the other two).
    static std::string normalisedModel(std::string_view model);

    void encode(Coding::KeyedEncoder& encoder) const;
    static MobileDeviceIDMap decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const MobileDeviceIDMap&, const MobileDeviceIDMap&) = default;
};

struct MacDeviceIDMap {
    using MapType = WexFoundation::MapType;

    MapType type = MapType::model;
    std::string value{};
    std::string id{};

    void encode(Coding::KeyedEncoder& encoder) const;
    static MacDeviceIDMap decode(Coding::KeyedDecoder& decoder);

    friend bool operator==(const MacDeviceIDMap&, const MacDeviceIDMap&) = default;
};

} // namespace WexFoundation

template <>
struct std::hash<WexFoundation::MobileDeviceIDMap> {
    std::size_t operator()(const WexFoundation::MobileDeviceIDMap& entry) const noexcept;
};

template <>
struct std::hash<WexFoundation::MacDeviceIDMap> {
    std::size_t operator()(const WexFoundation::MacDeviceIDMap& entry) const noexcept;
};

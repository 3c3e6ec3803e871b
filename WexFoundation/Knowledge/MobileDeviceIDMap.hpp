#pragma once

// One entry of the device characteristics map's table from mobile-device
// hardware models to industrial designs ("D22AP" → "D22ish"), tried in order.

#include <string>
#include <string_view>

namespace WexFoundation {

struct MobileDeviceIDMap {
    enum class MapType { model, prefix };

    MapType type = MapType::model;
    // A model text, several in one text, or a model prefix.
    std::string value{};
    // The industrial design a matching model has.
    std::string id{};

    // The model with every "AP", then "aAP", then "AAP" removed; a prefix
    // entry matches a normalised model that begins with value, a model entry
    // one that value contains (an empty normalised model matches none).
    bool matches(std::string_view model) const;
    static std::string normalisedModel(std::string_view model);

    friend bool operator==(const MobileDeviceIDMap&, const MobileDeviceIDMap&) = default;
};

} // namespace WexFoundation

#pragma once

// Anything that has a headset catalogue entry of its own (a live Device, a
// stored DeviceDescription): a headsetProperties() that gives the entry, or
// none when the record is no Dovez headset the catalogue knows.

#include "WexFoundation/Knowledge/HeadsetProperties.hpp"

#include <concepts>
#include <optional>

namespace WexFoundation {

template <class T>
concept HeadsetPropertiesContainer = requires(const T& value) {
    { value.headsetProperties() } -> std::same_as<std::optional<HeadsetProperties>>;
};

} // namespace WexFoundation

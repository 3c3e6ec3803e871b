#include "WexFoundation/Device/DovezHeadsetFeatureBitMask.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"
#include "WexFoundation/LodoFoundation/StringHelpers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>

namespace WexFoundation {

namespace {

using Name = OptionName<std::uint32_t>;

constexpr Name featureNames[] = {
    {0x1, "Charging Case"}, {0x2, "In-Ear Detection"},     {0x8, "Mic Selection"}, {0x40, "Microphone"},
    {0x4000, "Double Tap"}, {0x8000, "On-Head Detection"}, {0x10000, "ANC"},       {0x20000, "Transparency"},
};

constexpr Name extendedFeatureNames[] = {
    {0x1, "Smart Routing"}, {0x2, "Press Hold"},  {0x8, "Spatial Audio"},      {0x100, "Click Hold"},
    {0x400, "Volume Knob"}, {0x800, "Stem Swipe"}, {0x80000, "Adaptive Mode"},
};

std::string describe(std::uint32_t raw, std::span<const Name> table) {
    auto names = memberNames(raw, table);
    std::sort(names.begin(), names.end(), [](std::string_view a, std::string_view b) {
        return LodoFoundation::localizedStandardCompare(a, b) < 0;
    });
    return fmt::format("{}", fmt::join(names, ", "));
}

} // namespace

std::string DovezHeadsetFeatureBitMask::description() const { return describe(rawValue, featureNames); }

void DovezHeadsetFeatureBitMask::encode(Coding::Encoder& encoder) const { encoder.encode(rawValue); }

DovezHeadsetFeatureBitMask DovezHeadsetFeatureBitMask::decode(Coding::Decoder& decoder) {
    return DovezHeadsetFeatureBitMask{decoder.decode<std::uint32_t>()};
}

std::string DovezHeadsetExtendedFeatureBitMask::description() const { return describe(rawValue, extendedFeatureNames); }

void DovezHeadsetExtendedFeatureBitMask::encode(Coding::Encoder& encoder) const { encoder.encode(rawValue); }

DovezHeadsetExtendedFeatureBitMask DovezHeadsetExtendedFeatureBitMask::decode(Coding::Decoder& decoder) {
    return DovezHeadsetExtendedFeatureBitMask{decoder.decode<std::uint32_t>()};
}

} // namespace WexFoundation

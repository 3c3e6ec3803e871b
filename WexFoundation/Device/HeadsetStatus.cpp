#include "WexFoundation/Device/HeadsetStatus.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

#include <fmt/format.h>

namespace WexFoundation {

namespace {

using StatusName = OptionName<std::int64_t>;

// In bit order.
constexpr StatusName debugNames[] = {
    {0x1, "utp"},      {0x2, "primaryInCase"},   {0x4, "primaryInEar"}, {0x8, "airplane"},
    {0x10, "secondaryInCase"}, {0x20, "secondaryInEar"}, {0x40, "secondaryAirplane"}, {0x80, "secondary"},
    {0x100, "primary"}, {0x200, "outOfBoxMode"}, {0x400, "showStatus"},
};

// Primary and secondary first, then bit order.
constexpr StatusName shortCodes[] = {
    {0x100, "P"}, {0x80, "S"},  {0x1, "U"},  {0x2, "PC"},    {0x4, "PE"},  {0x8, "A"},
    {0x10, "SC"}, {0x20, "SE"}, {0x40, "SA"}, {0x200, "OOB"}, {0x400, "ST"},
};

} // namespace

std::string HeadsetStatus::debugDescription() const {
    return fmt::format("{}", fmt::join(memberNames<std::int64_t>(rawValue, debugNames), ", "));
}

std::string HeadsetStatus::veryShortDebugDescription() const {
    return fmt::format("{}", fmt::join(memberNames<std::int64_t>(rawValue, shortCodes), "|"));
}

void HeadsetStatus::encode(Coding::Encoder& encoder) const { encoder.encodeInteger(rawValue); }

HeadsetStatus HeadsetStatus::decode(Coding::Decoder& decoder) { return HeadsetStatus{decoder.decodeInteger()}; }

} // namespace WexFoundation

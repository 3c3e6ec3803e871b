/*
 * Translates between transport type, transport code and display name through one static table.
 * Going from type to name indexes the table directly, while the two reverse lookups scan it row by
 * row and stop at the first match.
 */
#include "audio/TransportType.hpp"

#include <array>

namespace WexAudio {
namespace {

using platform::audio::fourCharCode;

struct Row {
    TransportType type;
    platform::audio::FourCharCode code;
    std::string name;
};

// Rows must stay in the order of the enumerators, one for each, because rawValue uses the
// enumerator as the index: usb is 6, and rows[6] is "USB".
const std::array<Row, 17>& table() {
    static const std::array<Row, 17> rows{{
        {TransportType::unknown, 0, "Unknown"},
        {TransportType::builtIn, fourCharCode("bltn"), "Built-In"},
        {TransportType::aggregate, fourCharCode("grup"), "Aggregate"},
        {TransportType::autoAggregate, fourCharCode("fgrp"), "Auto Aggregate"},
        {TransportType::virtual_, fourCharCode("virt"), "Virtual"},
        {TransportType::pci, fourCharCode("pci "), "PCI"},
        {TransportType::usb, fourCharCode("usb "), "USB"},
        {TransportType::fireWire, fourCharCode("1394"), "FireWire"},
        {TransportType::bluetooth, fourCharCode("blue"), "Bluetooth"},
        {TransportType::bluetoothLE, fourCharCode("blea"), "Bluetooth LE"},
        {TransportType::hdmi, fourCharCode("hdmi"), "HDMI"},
        {TransportType::displayPort, fourCharCode("dprt"), "DisplayPort"},
        {TransportType::zorPlay, fourCharCode("airp"), "ZorPlay"},
        {TransportType::avb, fourCharCode("eavb"), "AVB"},
        {TransportType::thunderbolt, fourCharCode("thun"), "Thunderbolt"},
        {TransportType::continuityCaptureWired, fourCharCode("ccwd"), "Continuity Capture (Wired)"},
        {TransportType::continuityCaptureWireless, fourCharCode("ccwl"), "Continuity Capture (Wireless)"},
    }};
    return rows;
}

} // namespace

const std::string& rawValue(TransportType type) { return table()[std::size_t(type)].name; }

// The match is exact and case-sensitive: "usb" gives nothing, while "Unknown" gives the unknown
// type rather than nothing.
std::optional<TransportType> transportTypeFromRawValue(const std::string& rawValue) {
    for (const auto& row : table()) {
        if (row.name == rawValue) return row.type;
    }
    return std::nullopt;
}

TransportType transportTypeFromCode(platform::audio::FourCharCode code) {
    for (const auto& row : table()) {
        // Code 0 skips its own row and still ends in unknown through the fallback, the same answer
        // as an unlisted code.
        if (row.type != TransportType::unknown && row.code == code) return row.type;
    }
    return TransportType::unknown;
}

} // namespace WexAudio

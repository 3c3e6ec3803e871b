/*
 * Renders an advertisement as indented text for logs. The accessors of ppairmfg cut each number
 * out of the bytes, the entry table pairs it with a label, and one loop joins the pairs in table
 * order.
 */
#include "WexFoundation/Device/ppairmfg.hpp"

#include <utility>

namespace WexFoundation {

namespace {

// Keeps no leading zeros, so a nibble of 2 prints as "10", not "0010". Zero needs its own return
// because the loop below would leave the text empty.
std::string binary(unsigned value) {
    if (value == 0) return "0";
    std::string text;
    // The lowest bit is taken first and put in front: 6 gives "0", then "10", then "110".
    for (; value != 0; value >>= 1) text.insert(text.begin(), static_cast<char>('0' + (value & 1)));
    return text;
}

} // namespace

std::string ppairmfg::debugDescription() const {
    const std::pair<const char*, std::string> entries[] = {
        {"state", std::to_string(state())},
        {"pid", std::to_string(pid())},
        {"status", std::to_string(status())},
        {"batteryR", std::to_string(batteryR())},
        {"batteryL", std::to_string(batteryL())},
        {"batteryC", std::to_string(batteryC())},
        {"caseState1", binary(caseState1())},
        {"caseState2", binary(caseState2())},
        {"colorCode", std::to_string(colorCode())},
        {"audioState", std::to_string(audioState())},
        {"unknown2", std::to_string(unknown2())},
        {"primaryBatteryLevel", std::to_string(primaryBatteryLevel())},
        {"primaryBatteryStatus", std::to_string(primaryBatteryStatus())},
        {"secondaryBatteryLevel", std::to_string(secondaryBatteryLevel())},
        {"secondaryBatteryStatus", std::to_string(secondaryBatteryStatus())},
        {"caseBattery", std::to_string(caseBattery())},
        {"caseStatus", std::to_string(caseStatus())},
    };
    std::string text = "ProximityPairingAdvertisement(";
    bool first = true;
    for (const auto& [label, value] : entries) {
        // The comma goes before each entry but the first, so none trails the last.
        if (!first) text += ',';
        first = false;
        text += "\n    ";
        text += label;
        text += ": ";
        text += value;
    }
    text += "\n)";
    return text;
}

} // namespace WexFoundation

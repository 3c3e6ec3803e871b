/*
 * Reads the device id out of a widget action, puts the action into words and turns it to and from
 * its keyed record. The functions branch on the case the variant holds. The case names and keys in
 * encode and decode must stay the same, or a link does not survive the round trip.
 */
#include "WexUI/DeviceActions/WUIWidgetDeepLink.hpp"

#include "WexFoundation/Coding/KeyedCoding.hpp"

namespace WexUI {

const std::string& WUIWidgetDeepLink::deviceID() const {
    // The spelled-out return type keeps this a reference into value_; a deduced one would be a
    // copy, and the function would return a reference to a dead temporary.
    return std::visit([](const auto& link) -> const std::string& { return link.deviceID; }, value_);
}

std::string WUIWidgetDeepLink::description() const {
    if (std::holds_alternative<ShowStatusWindow>(value_)) return "showStatusWindow(" + deviceID() + ")";
    if (std::holds_alternative<Connect>(value_)) return "connect(" + deviceID() + ")";
    const auto& set = std::get<SetListeningMode>(value_);
    return "setListeningMode(" + set.deviceID + ", " + std::string(WexFoundation::caseName(set.mode)) + ")";
}

void WUIWidgetDeepLink::encode(WexFoundation::Coding::KeyedEncoder& encoder) const {
    if (std::holds_alternative<ShowStatusWindow>(value_)) {
        return encoder.nestedRecord("showStatusWindow").encode("deviceID", deviceID());
    }
    if (std::holds_alternative<Connect>(value_)) return encoder.nestedRecord("connect").encode("deviceID", deviceID());
    // Only SetListeningMode is left here; std::get would throw for a new case without its own
    // branch above.
    const auto& set = std::get<SetListeningMode>(value_);
    auto record = encoder.nestedRecord("setListeningMode");
    record.encode("deviceID", set.deviceID);
    record.encode("mode", set.mode);
}

WUIWidgetDeepLink WUIWidgetDeepLink::decode(WexFoundation::Coding::KeyedDecoder& decoder) {
    WexFoundation::Coding::PathNode node;
    const auto found = decoder.decodeCase({"showStatusWindow", "connect", "setListeningMode"},
                                          WexFoundation::Coding::OneKeyRule::caseKeysOnly, node);
    auto deviceID = found.values.decode<std::string>("deviceID");
    if (found.name == "showStatusWindow") return showStatusWindow(std::move(deviceID));
    if (found.name == "connect") return connect(std::move(deviceID));
    // Any other name ends up here, so a fourth case name needs its own test above.
    return setListeningMode(std::move(deviceID), found.values.decode<WexFoundation::ListeningMode>("mode"));
}

} // namespace WexUI

/*
 * Builds the value the card draws from one device record. The caller supplies the name and the
 * appearance, while artworkImage stays none here for the controller to fill in afterwards.
 */
#include "WexUI/Cards/ProxCardContent.hpp"

#include "WexFoundation/Localization/LocalizedStrings.hpp"

namespace WexUI {

using WexFoundation::Battery;
using WexFoundation::LocalizedStrings;

namespace {

std::string label(Battery::Position position) {
    switch (position) {
    case Battery::Position::leftBud: return LocalizedStrings::loc_DevicePartLeftSingleLetter();
    case Battery::Position::rightBud: return LocalizedStrings::loc_DevicePartRightSingleLetter();
    case Battery::Position::chargingCase: return LocalizedStrings::loc_DevicePartChargingCaseSingleLetter();
    case Battery::Position::main: return {};
    }
    return {};
}

} // namespace

ProxCardContent ProxCardContent::make(const WexFoundation::Device& device, std::string name,
                                      std::optional<WexCore::ProxCardAppearance> appearance) {
    ProxCardContent content{
        .deviceID = device.id,
        .name = std::move(name),
        .artwork = DeviceAssetSelector::make(device),
        .appearance = appearance,
    };
    // The order is part of the value: contents are compared battery by battery, so a fixed order
    // keeps equal records equal.
    for (const auto position : {Battery::Position::leftBud, Battery::Position::rightBud, Battery::Position::chargingCase,
                                Battery::Position::main}) {
        // A part without a battery gets no entry: left bud and case alone give two, labelled "L"
        // and "C".
        if (const auto battery = device.battery(position)) {
            content.batteries.push_back({position, label(position), battery->level(), battery->isCharging()});
        }
    }
    return content;
}

} // namespace WexUI

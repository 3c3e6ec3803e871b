#pragma once

// What the proximity card (the status window) shows for one device: its
// name, the selector of its artwork, its batteries and the appearance to
// draw it in. A value the card's controller makes and its window draws.
//
// - Batteries in the card's order: left bud, right bud, case, then a single
//   (main) battery; each with its single-letter label ("L", "R", "C", none
//   for a single battery), its level and whether it charges.
// - The name is plain text (the registry's display name); the window never
//   reads it as markup.
//
//   auto content = ProxCardContent::make(device, registry->displayName(device), ProxCardAppearance::dark);
//   presenter.show(content, dismiss);

#include "WexUI/DeviceList/DeviceAssetSelector.hpp"

#include "WexCore/Preferences/ProxCardAppearance.hpp"
#include "WexFoundation/Device/Battery.hpp"
#include "WexFoundation/Device/Device.hpp"

#include "WexBase/Data.hpp"

#include <optional>
#include <string>
#include <vector>

namespace WexUI {

struct ProxCardBattery {
    WexFoundation::Battery::Position position = WexFoundation::Battery::Position::main;
    // "L", "R", "C" (localized), empty for a single battery.
    std::string label{};
    // A fraction from 0 to 1, as the battery reports it.
    double level = 0;
    bool isCharging = false;

    friend bool operator==(const ProxCardBattery&, const ProxCardBattery&) = default;
};

struct ProxCardContent {
    std::string deviceID{};
    std::string name{};
    DeviceAssetSelector artwork{};
    // The downloaded artwork's picture (PNG bytes), when there is one: the
    // window draws it in place of the selector's built-in glyph.
    std::optional<WexBase::Data> artworkImage{};
    std::vector<ProxCardBattery> batteries{};
    // None: the desktop's own (light or dark palette).
    std::optional<WexCore::ProxCardAppearance> appearance{};

    static ProxCardContent make(const WexFoundation::Device& device, std::string name,
                                std::optional<WexCore::ProxCardAppearance> appearance);

    friend bool operator==(const ProxCardContent&, const ProxCardContent&) = default;
};

} // namespace WexUI

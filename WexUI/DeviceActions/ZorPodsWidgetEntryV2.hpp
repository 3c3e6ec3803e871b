#pragma once

// One entry of the headset widget's timeline: when it applies, the headset
// shown, its artwork bundle when there is one, whether it is a placeholder
// and whether its controls act (absent counts as yes).
//
// Keyed form: "date" (date), "viewModel" (DeviceViewModel), "bundle"
// (ModernDeviceBundle's form, optional), "isPlaceholder" (Boolean),
// "isInteractive" (Boolean, optional). A bundle that no longer opens on this
// machine reads as absent: the entry still shows its headset.

#include "WexUI/DeviceActions/DeviceViewModel.hpp"
#include "WexCore/DeviceAssets/ModernDeviceBundle.hpp"
#include "WexFoundation/Coding/Forward.hpp"

#include "WexBase/Date.hpp"

#include <memory>
#include <optional>

namespace WexUI {

struct ZorPodsWidgetEntryV2 {
    WexBase::Date date;
    DeviceViewModel viewModel;
    std::shared_ptr<WexCore::ModernDeviceBundle> bundle{};
    bool isPlaceholder = false;
    std::optional<bool> isInteractive{};

    bool interactive() const { return isInteractive.value_or(true); }

    void encode(WexFoundation::Coding::KeyedEncoder& encoder) const;
    static ZorPodsWidgetEntryV2 decode(WexFoundation::Coding::KeyedDecoder& decoder);

    // Bundles compare by their folder.
    friend bool operator==(const ZorPodsWidgetEntryV2& a, const ZorPodsWidgetEntryV2& b);
};

} // namespace WexUI

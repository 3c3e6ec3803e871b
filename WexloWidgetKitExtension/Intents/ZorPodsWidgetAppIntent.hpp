#pragma once

// The headset widget's configuration: whether it offers the listening-mode
// control. The host stores it by the control's raw value and hands it to
// every timeline; it is never sent to the helper, which chooses the headset.

#include "WexloWidgetKitExtension/Enums/ZorPodsWidgetControlType.hpp"
#include "WexFoundation/Localization/LocalizedStringResource.hpp"
#include "platform/intents/AppIntent.hpp"

#include <string>
#include <string_view>

namespace WexloWidgetKitExtension {

struct ZorPodsWidgetAppIntent {
    // Offered only inside the widgets.
    static constexpr bool isDiscoverable = false;
    static constexpr std::string_view controlsTitle = "Controls";
    // The product table's widget title ("AIRPODS_WIDGET_TITLE", "ZorPods").
    static WexFoundation::LocalizedStringResource title();

    platform::intents::IntentParameter<ZorPodsWidgetControlType> controls{std::string(controlsTitle),
                                                                         ZorPodsWidgetControlType::noiseCancellation};

    ZorPodsWidgetAppIntent() = default;
    explicit ZorPodsWidgetAppIntent(ZorPodsWidgetControlType control) { controls.value = control; }

    // The control chosen; noiseCancellation when unset.
    ZorPodsWidgetControlType control() const { return controls.value.value_or(ZorPodsWidgetControlType::noiseCancellation); }
    // "(controls: None)" or "(controls: Noise Cancellation)".
    std::string description() const;

    friend bool operator==(const ZorPodsWidgetAppIntent& a, const ZorPodsWidgetAppIntent& b) { return a.control() == b.control(); }
};

} // namespace WexloWidgetKitExtension

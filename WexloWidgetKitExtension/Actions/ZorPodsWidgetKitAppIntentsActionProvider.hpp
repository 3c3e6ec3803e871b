#pragma once

// The headset widget's button actions: a listening mode's button runs the
// ChangeListeningModeAppIntent of the same mode.

#include "WexUI/Widgets/ZorPodsWidgetKitActionProvider.hpp"

namespace WexloWidgetKitExtension {

struct ZorPodsWidgetKitAppIntentsActionProvider : WexUI::ZorPodsWidgetKitActionProvider {
    std::shared_ptr<WexUI::WidgetButtonAction> listeningModeAction(WexFoundation::ListeningMode mode) const override;
};

} // namespace WexloWidgetKitExtension

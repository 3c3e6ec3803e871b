#pragma once

// Where the headset widget's content view gets its buttons' actions: the
// extension hands one in (the view's modifier is the provider held by the
// root view), so the view stays free of the intents it runs.

#include "WexUI/Widgets/WidgetButtonAction.hpp"
#include "WexFoundation/Device/ListeningMode.hpp"

#include <memory>

namespace WexUI {

class ZorPodsWidgetKitActionProvider {
public:
    virtual ~ZorPodsWidgetKitActionProvider() = default;
    // The action of the button that switches to the mode.
    virtual std::shared_ptr<WidgetButtonAction> listeningModeAction(WexFoundation::ListeningMode mode) const = 0;
};

} // namespace WexUI

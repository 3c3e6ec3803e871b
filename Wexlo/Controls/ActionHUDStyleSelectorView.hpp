#pragma once

// The HUD style picker: the system's HUD and our Action HUD (accessible in
// that order). Stores nothing; the host sets the choice (default the
// system's) and hears changes.
//
//   auto* picker = new ActionHUDStyleSelectorView(pane);
//   picker->selectedStyleChanged = [](ProxCardPreviewStyle style) { save(style); };

#include "Wexlo/Controls/ProxCardTileSelector.hpp"

namespace Wexlo {

class ActionHUDStyleSelectorView : public ProxCardStyleSelector {
public:
    explicit ActionHUDStyleSelectorView(QWidget* parent = nullptr);

    ProxCardStylePreviewView* systemNativeHUDView() const { return systemNativeHUDView_; }
    ProxCardStylePreviewView* actionHUDView() const { return actionHUDView_; }

    void systemNativeHUDClicked() { systemNativeHUDView_->click(); }
    void actionHUDClicked() { actionHUDView_->click(); }

private:
    ProxCardStylePreviewView* systemNativeHUDView_;
    ProxCardStylePreviewView* actionHUDView_;
};

} // namespace Wexlo

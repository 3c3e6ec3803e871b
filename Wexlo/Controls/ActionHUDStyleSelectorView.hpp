#pragma once

// The HUD style picker: the system's HUD and our Action HUD (accessible in
// that order). Stores nothing; the host sets the choice and hears changes.
//
//   auto* picker = new ActionHUDStyleSelectorView(pane);
//   picker->selectedStyleChanged = [](ProxCardPreviewStyle style) { save(style); };

#include "Wexlo/Controls/ProxCardTileSelector.hpp"

#include <functional>

namespace Wexlo {

class ActionHUDStyleSelectorView : public ProxCardTileSelector {
public:
    explicit ActionHUDStyleSelectorView(QWidget* parent = nullptr);

    ProxCardPreviewStyle selectedStyle() const { return selectedStyle_; }
    void setSelectedStyle(ProxCardPreviewStyle style);
    std::function<void(ProxCardPreviewStyle)> selectedStyleChanged = [](ProxCardPreviewStyle) {};

    ProxCardStylePreviewView* systemNativeHUDView() const { return systemNativeHUDView_; }
    ProxCardStylePreviewView* actionHUDView() const { return actionHUDView_; }

    void systemNativeHUDClicked();
    void actionHUDClicked();

protected:
    void choose(ProxCardStylePreviewView& tile) override;

private:
    void refresh();

    ProxCardPreviewStyle selectedStyle_ = ProxCardPreviewStyle::systemHUD;
    ProxCardStylePreviewView* systemNativeHUDView_;
    ProxCardStylePreviewView* actionHUDView_;
};

} // namespace Wexlo

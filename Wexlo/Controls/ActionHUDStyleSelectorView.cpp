#include "Wexlo/Controls/ActionHUDStyleSelectorView.hpp"

namespace Wexlo {

ActionHUDStyleSelectorView::ActionHUDStyleSelectorView(QWidget* parent)
    : ProxCardTileSelector(parent), systemNativeHUDView_(makeTile(QStringLiteral("systemNativeHUDView"))),
      actionHUDView_(makeTile(QStringLiteral("actionHUDView"))) {
    for (auto [tile, style] : {std::pair{systemNativeHUDView_, ProxCardPreviewStyle::systemHUD},
                               std::pair{actionHUDView_, ProxCardPreviewStyle::actionHUD}}) {
        tile->setProxCardStyle(style);
        tile->setProxCardPosition(ProxCardPreviewPosition::center);
        tile->setContext(ProxCardStylePreviewView::SelectionContext::size);
    }
    placeTiles({systemNativeHUDView_, actionHUDView_});
    refresh();
}

void ActionHUDStyleSelectorView::setSelectedStyle(ProxCardPreviewStyle style) {
    selectedStyle_ = style;
    refresh();
}

void ActionHUDStyleSelectorView::systemNativeHUDClicked() { systemNativeHUDView_->click(); }
void ActionHUDStyleSelectorView::actionHUDClicked() { actionHUDView_->click(); }

void ActionHUDStyleSelectorView::choose(ProxCardStylePreviewView& tile) {
    const auto style = tile.proxCardStyle();
    if (style == selectedStyle_) return;
    selectedStyle_ = style;
    refresh();
    selectedStyleChanged(style);
}

void ActionHUDStyleSelectorView::refresh() {
    systemNativeHUDView_->setSelected(selectedStyle_ == ProxCardPreviewStyle::systemHUD);
    actionHUDView_->setSelected(selectedStyle_ == ProxCardPreviewStyle::actionHUD);
}

} // namespace Wexlo

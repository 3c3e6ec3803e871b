/*
 * Makes two tiles, ties each to its style, places them with the system's first, and calls
 * refresh() last, once the base knows both tiles.
 */
#include "Wexlo/Controls/ActionHUDStyleSelectorView.hpp"

namespace Wexlo {

ActionHUDStyleSelectorView::ActionHUDStyleSelectorView(QWidget* parent)
    : ProxCardStyleSelector(parent, ProxCardPreviewStyle::systemHUD),
      systemNativeHUDView_(makeTile(QStringLiteral("systemNativeHUDView"))),
      actionHUDView_(makeTile(QStringLiteral("actionHUDView"))) {
    makeStyleTiles({{systemNativeHUDView_, ProxCardPreviewStyle::systemHUD}, {actionHUDView_, ProxCardPreviewStyle::actionHUD}});
    placeTiles({systemNativeHUDView_, actionHUDView_});
    refresh();
}

} // namespace Wexlo

/*
 * Pairs each tile with its style, small and large, then places them with small first and refreshes
 * once both are set up.
 */
#include "Wexlo/Controls/ProxCardSizeSelectorView.hpp"

namespace Wexlo {

ProxCardSizeSelectorView::ProxCardSizeSelectorView(QWidget* parent)
    : ProxCardStyleSelector(parent, ProxCardPreviewStyle::small), largeView_(makeTile(QStringLiteral("largeView"))),
      smallView_(makeTile(QStringLiteral("smallView"))) {
    makeStyleTiles({{smallView_, ProxCardPreviewStyle::small}, {largeView_, ProxCardPreviewStyle::large}});
    placeTiles({smallView_, largeView_});
    refresh();
}

} // namespace Wexlo

/*
 * Builds three tiles that differ in position and share one card size. The constructor gives each
 * tile its position, which valueOf() later reads back as the tile's value, then places the tiles
 * and refreshes them. A new preview size goes through the same refresh().
 */
#include "Wexlo/Controls/ProxCardPositionSelectorView.hpp"

namespace Wexlo {

ProxCardPositionSelectorView::ProxCardPositionSelectorView(QWidget* parent)
    : ProxCardChoiceSelector(parent, ProxCardPreviewPosition::center), leftView_(makeTile(QStringLiteral("leftView"))),
      centerView_(makeTile(QStringLiteral("centerView"))), rightView_(makeTile(QStringLiteral("rightView"))) {
    for (auto [tile, position] : {std::pair{leftView_, ProxCardPreviewPosition::left},
                                  std::pair{centerView_, ProxCardPreviewPosition::center},
                                  std::pair{rightView_, ProxCardPreviewPosition::right}}) {
        tile->setProxCardPosition(position);
        // The position context makes the tile take its title and chosen label from the position,
        // not from the style.
        tile->setContext(ProxCardStylePreviewView::SelectionContext::position);
    }
    placeTiles({leftView_, centerView_, rightView_});
    refresh();
}

void ProxCardPositionSelectorView::setPreviewSize(ProxCardPreviewStyle size) {
    previewSize_ = size;
    refresh();
}

void ProxCardPositionSelectorView::refresh() {
    // Every tile shows the card at the host's size.
    for (auto* tile : accessibilityChildren()) tile->setProxCardStyle(previewSize_);
    // The base refresh runs after the tiles have their new style.
    ProxCardChoiceSelector::refresh();
}

} // namespace Wexlo

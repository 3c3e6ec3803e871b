#include "Wexlo/Controls/ProxCardSizeSelectorView.hpp"

namespace Wexlo {

ProxCardSizeSelectorView::ProxCardSizeSelectorView(QWidget* parent)
    : ProxCardTileSelector(parent), largeView_(makeTile(QStringLiteral("largeView"))),
      smallView_(makeTile(QStringLiteral("smallView"))) {
    for (auto [tile, style] : {std::pair{smallView_, ProxCardPreviewStyle::small}, std::pair{largeView_, ProxCardPreviewStyle::large}}) {
        tile->setProxCardStyle(style);
        tile->setProxCardPosition(ProxCardPreviewPosition::center);
        tile->setContext(ProxCardStylePreviewView::SelectionContext::size);
    }
    placeTiles({smallView_, largeView_});
    refresh();
}

void ProxCardSizeSelectorView::setSelectedStyle(ProxCardPreviewStyle style) {
    selectedStyle_ = style;
    refresh();
}

void ProxCardSizeSelectorView::smallClicked() { smallView_->click(); }
void ProxCardSizeSelectorView::largeClicked() { largeView_->click(); }

void ProxCardSizeSelectorView::choose(ProxCardStylePreviewView& tile) {
    const auto style = tile.proxCardStyle();
    if (style == selectedStyle_) return;
    selectedStyle_ = style;
    refresh();
    selectedStyleChanged(style);
}

void ProxCardSizeSelectorView::refresh() {
    smallView_->setSelected(selectedStyle_ == ProxCardPreviewStyle::small);
    largeView_->setSelected(selectedStyle_ == ProxCardPreviewStyle::large);
}

} // namespace Wexlo

#include "Wexlo/Controls/ProxCardPositionSelectorView.hpp"

namespace Wexlo {

ProxCardPositionSelectorView::ProxCardPositionSelectorView(QWidget* parent)
    : ProxCardTileSelector(parent), leftView_(makeTile(QStringLiteral("leftView"))),
      centerView_(makeTile(QStringLiteral("centerView"))), rightView_(makeTile(QStringLiteral("rightView"))) {
    for (auto [tile, position] : {std::pair{leftView_, ProxCardPreviewPosition::left},
                                  std::pair{centerView_, ProxCardPreviewPosition::center},
                                  std::pair{rightView_, ProxCardPreviewPosition::right}}) {
        tile->setProxCardPosition(position);
        tile->setContext(ProxCardStylePreviewView::SelectionContext::position);
    }
    placeTiles({leftView_, centerView_, rightView_});
    refresh();
}

void ProxCardPositionSelectorView::setSelectedPosition(ProxCardPreviewPosition position) {
    selectedPosition_ = position;
    refresh();
}

void ProxCardPositionSelectorView::setPreviewSize(ProxCardPreviewStyle size) {
    previewSize_ = size;
    refresh();
}

void ProxCardPositionSelectorView::leftClicked() { leftView_->click(); }
void ProxCardPositionSelectorView::centerClicked() { centerView_->click(); }
void ProxCardPositionSelectorView::rightClicked() { rightView_->click(); }

void ProxCardPositionSelectorView::choose(ProxCardStylePreviewView& tile) {
    const auto position = tile.proxCardPosition();
    if (position == selectedPosition_) return;
    selectedPosition_ = position;
    refresh();
    selectedPositionChanged(position);
}

void ProxCardPositionSelectorView::refresh() {
    // Every tile shows the card at the host's size.
    for (auto* tile : {leftView_, centerView_, rightView_}) {
        tile->setProxCardStyle(previewSize_);
        tile->setSelected(tile->proxCardPosition() == selectedPosition_);
    }
}

} // namespace Wexlo

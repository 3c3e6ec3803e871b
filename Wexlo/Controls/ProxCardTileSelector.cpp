/*
 * Builds a picker's tiles and brings the button's click and the accessible press together in
 * pressed(), which hands the tile to the subclass's choose(). makeTile() settles the accessible
 * order, while placeTiles() settles the order in the row, so a new tile needs both calls to be
 * listed and laid out.
 */
#include "Wexlo/Controls/ProxCardTileSelector.hpp"

#include <QHBoxLayout>

namespace Wexlo {

ProxCardTileSelector::ProxCardTileSelector(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(20);
}

QSize ProxCardTileSelector::sizeHint() const { return {layout()->sizeHint().width(), 50}; }

ProxCardStylePreviewView* ProxCardTileSelector::makeTile(const QString& name) {
    auto* tile = new ProxCardStylePreviewView(this);
    tile->setObjectName(name);
    tile->handleAccessibilityPress = [this](ProxCardStylePreviewView& pressedTile) { pressed(pressedTile); };
    connect(tile, &QAbstractButton::clicked, this, [this, tile] { pressed(*tile); });
    tiles_.push_back(tile);
    return tile;
}

void ProxCardTileSelector::placeTiles(const std::vector<ProxCardStylePreviewView*>& row) {
    for (auto* tile : row) layout()->addWidget(tile);
}

void ProxCardTileSelector::pressed(ProxCardStylePreviewView& tile) {
    // The accessible press arrives by direct callback, not as a click, so the disabled state is
    // checked here for both.
    if (!isEnabled()) return;
    // Focus comes before choose(), which may return early for the current tile.
    if (!tile.hasFocus()) tile.setFocus(Qt::OtherFocusReason);
    choose(tile);
}

void ProxCardStyleSelector::makeStyleTiles(const std::vector<std::pair<ProxCardStylePreviewView*, ProxCardPreviewStyle>>& tiles) {
    for (const auto& [tile, style] : tiles) {
        tile->setProxCardStyle(style);
        tile->setProxCardPosition(ProxCardPreviewPosition::center);
        tile->setContext(ProxCardStylePreviewView::SelectionContext::size);
    }
}

} // namespace Wexlo

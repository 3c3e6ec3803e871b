#pragma once

// The row shared by the card and HUD style pickers: picture tiles 20 apart,
// one of them chosen. A click, Space or the accessible press on a tile
// chooses it.
//
// GUARANTEES
// - A disabled picker (setEnabled(false), which greys its tiles) chooses
//   nothing.
// - Choosing gives the tile keyboard focus; choosing the current tile again
//   changes nothing and calls nothing; another tile becomes the only chosen
//   one and the picker's callback gets its value.
// - Accessible children are the tiles in the order they were made, which a
//   picker may make differ from the row's.

#include "Wexlo/Controls/ProxCardStylePreviewView.hpp"

#include <QWidget>

#include <vector>

namespace Wexlo {

class ProxCardTileSelector : public QWidget {
public:
    // The tiles in accessible order.
    const std::vector<ProxCardStylePreviewView*>& accessibilityChildren() const { return tiles_; }
    // No width of its own; 50 high (the tiles' own minimum still holds).
    QSize sizeHint() const override;

protected:
    explicit ProxCardTileSelector(QWidget* parent);
    // A new tile, made in accessible order.
    ProxCardStylePreviewView* makeTile(const QString& name);
    // Lays the tiles out left to right.
    void placeTiles(const std::vector<ProxCardStylePreviewView*>& row);
    // Makes `tile` the chosen one when it is not: stores its value, marks
    // the tiles and calls the callback.
    virtual void choose(ProxCardStylePreviewView& tile) = 0;

private:
    void pressed(ProxCardStylePreviewView& tile);

    std::vector<ProxCardStylePreviewView*> tiles_;
};

} // namespace Wexlo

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
//   one, then the picker's callback gets its value.
// - Accessible children are the tiles in the order they were made, which a
//   picker may make differ from the row's.

#include "Wexlo/Controls/ProxCardStylePreviewView.hpp"

#include <QWidget>

#include <functional>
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
    // Makes `tile` the chosen one when it is not.
    virtual void choose(ProxCardStylePreviewView& tile) = 0;

private:
    void pressed(ProxCardStylePreviewView& tile);

    std::vector<ProxCardStylePreviewView*> tiles_;
};

// A row whose tiles each stand for one value of Choice (valueOf).
template <class Choice>
class ProxCardChoiceSelector : public ProxCardTileSelector {
protected:
    ProxCardChoiceSelector(QWidget* parent, Choice initial) : ProxCardTileSelector(parent), choice_(initial) {}

    virtual Choice valueOf(const ProxCardStylePreviewView& tile) const = 0;
    // Sets each tile's chosen state from the current choice.
    virtual void refresh() {
        for (auto* tile : accessibilityChildren()) tile->setSelected(valueOf(*tile) == choice_);
    }
    void setChoice(Choice choice) {
        choice_ = choice;
        refresh();
    }
    void choose(ProxCardStylePreviewView& tile) override {
        const Choice value = valueOf(tile);
        if (value == choice_) return;
        setChoice(value);
        changed(value);
    }

    Choice choice_;
    std::function<void(Choice)> changed = [](Choice) {};
};

// The pickers of a style (card size, HUD kind).
class ProxCardStyleSelector : public ProxCardChoiceSelector<ProxCardPreviewStyle> {
public:
    ProxCardPreviewStyle selectedStyle() const { return choice_; }
    void setSelectedStyle(ProxCardPreviewStyle style) { setChoice(style); }
    std::function<void(ProxCardPreviewStyle)>& selectedStyleChanged = changed;

protected:
    using ProxCardChoiceSelector::ProxCardChoiceSelector;
    // Two tiles of these styles, centred cards, in the size context.
    void makeStyleTiles(const std::vector<std::pair<ProxCardStylePreviewView*, ProxCardPreviewStyle>>& tiles);
    ProxCardPreviewStyle valueOf(const ProxCardStylePreviewView& tile) const override { return tile.proxCardStyle(); }
};

} // namespace Wexlo

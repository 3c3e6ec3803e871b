#pragma once

// The card position picker: left, centre and right tiles showing the card
// at the size the host gives (previewSize). Stores nothing; the host sets
// the choice and hears changes.
//
//   auto* picker = new ProxCardPositionSelectorView(pane);
//   picker->setPreviewSize(ProxCardPreviewStyle::small);
//   picker->selectedPositionChanged = [](ProxCardPreviewPosition position) { save(position); };

#include "Wexlo/Controls/ProxCardTileSelector.hpp"

#include <functional>

namespace Wexlo {

class ProxCardPositionSelectorView : public ProxCardTileSelector {
public:
    explicit ProxCardPositionSelectorView(QWidget* parent = nullptr);

    ProxCardPreviewPosition selectedPosition() const { return selectedPosition_; }
    void setSelectedPosition(ProxCardPreviewPosition position);
    ProxCardPreviewStyle previewSize() const { return previewSize_; }
    void setPreviewSize(ProxCardPreviewStyle size);
    std::function<void(ProxCardPreviewPosition)> selectedPositionChanged = [](ProxCardPreviewPosition) {};

    ProxCardStylePreviewView* leftView() const { return leftView_; }
    ProxCardStylePreviewView* centerView() const { return centerView_; }
    ProxCardStylePreviewView* rightView() const { return rightView_; }

    void leftClicked();
    void centerClicked();
    void rightClicked();

protected:
    void choose(ProxCardStylePreviewView& tile) override;

private:
    void refresh();

    ProxCardPreviewPosition selectedPosition_ = ProxCardPreviewPosition::center;
    ProxCardPreviewStyle previewSize_ = ProxCardPreviewStyle::large;
    ProxCardStylePreviewView* leftView_;
    ProxCardStylePreviewView* centerView_;
    ProxCardStylePreviewView* rightView_;
};

} // namespace Wexlo

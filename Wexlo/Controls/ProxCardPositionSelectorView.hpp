#pragma once

// The card position picker: left, centre and right tiles showing the card
// at the size the host gives (previewSize, default large). Stores nothing;
// the host sets the choice (default centre) and hears changes.
//
//   auto* picker = new ProxCardPositionSelectorView(pane);
//   picker->setPreviewSize(ProxCardPreviewStyle::small);
//   picker->selectedPositionChanged = [](ProxCardPreviewPosition position) { save(position); };

#include "Wexlo/Controls/ProxCardTileSelector.hpp"

namespace Wexlo {

class ProxCardPositionSelectorView : public ProxCardChoiceSelector<ProxCardPreviewPosition> {
public:
    explicit ProxCardPositionSelectorView(QWidget* parent = nullptr);

    ProxCardPreviewPosition selectedPosition() const { return choice_; }
    void setSelectedPosition(ProxCardPreviewPosition position) { setChoice(position); }
    ProxCardPreviewStyle previewSize() const { return previewSize_; }
    void setPreviewSize(ProxCardPreviewStyle size);
    std::function<void(ProxCardPreviewPosition)>& selectedPositionChanged = changed;

    ProxCardStylePreviewView* leftView() const { return leftView_; }
    ProxCardStylePreviewView* centerView() const { return centerView_; }
    ProxCardStylePreviewView* rightView() const { return rightView_; }

    void leftClicked() { leftView_->click(); }
    void centerClicked() { centerView_->click(); }
    void rightClicked() { rightView_->click(); }

protected:
    ProxCardPreviewPosition valueOf(const ProxCardStylePreviewView& tile) const override { return tile.proxCardPosition(); }
    void refresh() override;

private:
    ProxCardPreviewStyle previewSize_ = ProxCardPreviewStyle::large;
    ProxCardStylePreviewView* leftView_;
    ProxCardStylePreviewView* centerView_;
    ProxCardStylePreviewView* rightView_;
};

} // namespace Wexlo

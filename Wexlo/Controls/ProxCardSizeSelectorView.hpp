#pragma once

// The card size picker: small and large card tiles (accessible order: large,
// then small). Stores nothing; the host sets the choice (default small) and
// hears changes.
//
//   auto* picker = new ProxCardSizeSelectorView(pane);
//   picker->setSelectedStyle(ProxCardPreviewStyle::large);
//   picker->selectedStyleChanged = [](ProxCardPreviewStyle style) { save(style); };

#include "Wexlo/Controls/ProxCardTileSelector.hpp"

namespace Wexlo {

class ProxCardSizeSelectorView : public ProxCardStyleSelector {
public:
    explicit ProxCardSizeSelectorView(QWidget* parent = nullptr);

    ProxCardStylePreviewView* smallView() const { return smallView_; }
    ProxCardStylePreviewView* largeView() const { return largeView_; }

    void smallClicked() { smallView_->click(); }
    void largeClicked() { largeView_->click(); }

private:
    ProxCardStylePreviewView* largeView_;
    ProxCardStylePreviewView* smallView_;
};

} // namespace Wexlo

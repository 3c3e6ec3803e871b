#pragma once

// The card size picker: small and large card tiles (accessible order: large,
// then small). Stores nothing; the host sets the choice and hears changes.
//
//   auto* picker = new ProxCardSizeSelectorView(pane);
//   picker->setSelectedStyle(ProxCardPreviewStyle::large);
//   picker->selectedStyleChanged = [](ProxCardPreviewStyle style) { save(style); };

#include "Wexlo/Controls/ProxCardTileSelector.hpp"

#include <functional>

namespace Wexlo {

class ProxCardSizeSelectorView : public ProxCardTileSelector {
public:
    explicit ProxCardSizeSelectorView(QWidget* parent = nullptr);

    ProxCardPreviewStyle selectedStyle() const { return selectedStyle_; }
    void setSelectedStyle(ProxCardPreviewStyle style);
    std::function<void(ProxCardPreviewStyle)> selectedStyleChanged = [](ProxCardPreviewStyle) {};

    ProxCardStylePreviewView* smallView() const { return smallView_; }
    ProxCardStylePreviewView* largeView() const { return largeView_; }

    void smallClicked();
    void largeClicked();

protected:
    void choose(ProxCardStylePreviewView& tile) override;

private:
    void refresh();

    ProxCardPreviewStyle selectedStyle_ = ProxCardPreviewStyle::small;
    ProxCardStylePreviewView* largeView_;
    ProxCardStylePreviewView* smallView_;
};

} // namespace Wexlo

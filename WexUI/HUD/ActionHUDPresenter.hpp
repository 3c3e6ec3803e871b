#pragma once

// Where the action HUD is drawn: the helper's small window
// (WexUI/Qt/ActionHUDWindow), a recording presenter in tests. The
// controller calls it on its own queue only (the main queue in the helper).
//
// - show() puts the HUD up with the content, or replaces what it shows.
// - hide() takes it down; nothing happens when nothing shows.

#include "WexUI/HUD/ActionHUDContent.hpp"

namespace WexUI {

class ActionHUDPresenter {
public:
    virtual ~ActionHUDPresenter() = default;
    virtual void show(const ActionHUDContent& content) = 0;
    virtual void hide() = 0;
};

} // namespace WexUI

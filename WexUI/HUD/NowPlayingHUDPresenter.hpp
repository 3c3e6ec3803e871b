#pragma once

// Where the Now Playing HUD is drawn: the helper's small window
// (WexUI/Qt/NowPlayingHUDWindow), a recording presenter in tests. The
// controller calls it on its own queue only (the main queue in the helper).
//
// - show() puts the HUD up with the content (in its style), or replaces
//   what it shows.
// - hide() takes it down; nothing happens when nothing shows.

#include "WexUI/HUD/NowPlayingHUDContent.hpp"

namespace WexUI {

class NowPlayingHUDPresenter {
public:
    virtual ~NowPlayingHUDPresenter() = default;
    virtual void show(const NowPlayingHUDContent& content) = 0;
    virtual void hide() = 0;
};

} // namespace WexUI

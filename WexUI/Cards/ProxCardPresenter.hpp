#pragma once

// Where the proximity card is drawn: the helper's small window
// (WexUI/Qt/ProxCardWindow), a recording presenter in tests. The
// controller calls it on its own queue only (the main queue in the helper).
//
// - show() puts the card up with the content, or replaces what it shows;
//   a click on the card calls `clicked` (on the presenter's thread).
// - hide() takes it down; nothing happens when nothing shows.

#include "WexUI/Cards/ProxCardContent.hpp"

#include <functional>

namespace WexUI {

class ProxCardPresenter {
public:
    virtual ~ProxCardPresenter() = default;
    virtual void show(const ProxCardContent& content, std::function<void()> clicked) = 0;
    virtual void hide() = 0;
};

} // namespace WexUI

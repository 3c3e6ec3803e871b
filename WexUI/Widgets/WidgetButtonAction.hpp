#pragma once

// What a widget button runs when pressed: an intent of the extension that
// the widget views hold without knowing its type. perform() blocks until the
// action is done and throws what failed.

namespace WexUI {

class WidgetButtonAction {
public:
    virtual ~WidgetButtonAction() = default;
    virtual void perform() = 0;
};

} // namespace WexUI

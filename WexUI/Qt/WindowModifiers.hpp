#pragma once

// Small changes a step machine's screen asks of the window that shows it.

class QWidget;

namespace WexUI {

// Hides (or shows again) the close button of `widget`'s window; the title
// bar keeps its other buttons. The window manager draws the buttons: one
// that ignores the hint may still show it.
void glassWindowCloseButtonHidden(QWidget& widget, bool hidden);

// Keeps `content` at least `minimum` pixels high (the step's minimum
// content height; none given: OnboardingStep::kDefaultMinimumContentHeight).
void onboardingContentHeight(QWidget& content, double minimum);

} // namespace WexUI

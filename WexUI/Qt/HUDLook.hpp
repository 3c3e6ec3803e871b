#pragma once

// The colours the HUD windows share, in the light and the dark appearance.

#include <QColor>

class QWidget;

namespace WexUI::HUDLook {

struct Colours {
    QColor background, border, text, secondaryText, track, fill;
};

inline Colours coloursFor(bool dark) {
    if (dark) return {"#2C2C2E", "#48484A", "#F5F5F7", "#AEAEB2", "#48484A", "#F5F5F7"};
    return {"#F5F5F7", "#C7C7CC", "#1D1D1F", "#6E6E73", "#D1D1D6", "#1D1D1F"};
}

// The desktop palette's window colour is dark.
bool desktopIsDark();

// Paints a HUD window's panel: its background with a one-pixel border.
void paintPanel(QWidget& window, bool dark);

} // namespace WexUI::HUDLook

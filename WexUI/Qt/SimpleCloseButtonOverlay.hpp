#pragma once

// The QML module WexUI with SimpleCloseButtonOverlay: a round close button
// over the top-leading corner of the item it is laid on. While `hidden` it
// is neither shown nor pressable; pressed, it runs its action, or by default
// closes the window it stands in.
//
//   WexUI::addSimpleCloseButtonOverlay(engine);
//   // import WexUI
//   // SimpleCloseButtonOverlay { anchors.fill: card; hidden: !revealed }

class QQmlEngine;

namespace WexUI {

void addSimpleCloseButtonOverlay(QQmlEngine& engine);

} // namespace WexUI

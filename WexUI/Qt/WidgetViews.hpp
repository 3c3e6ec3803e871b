#pragma once

// The widgets' content views as the QML module WexUI.Widgets (Batteries
// rows, the Now Playing content and launcher, the helper error view, the
// colour background), built into this library's resources.
//
//   QQuickView view;
//   WexUI::addWidgetViews(*view.engine());
//   view.setSource(...);   // "import WexUI.Widgets"

class QQmlEngine;

namespace WexUI {

// Makes "import WexUI.Widgets" (and Wexlo.Ui, which it uses) work in the engine.
void addWidgetViews(QQmlEngine& engine);

} // namespace WexUI

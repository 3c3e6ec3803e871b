#pragma once

// The QML basis of the user interface: the module Wexlo.Ui, built into this
// library's resources, with the text styles and palette roles (Theme), plain
// text, the spinner and the glass surfaces with their fallbacks (Glass,
// ThinMaterial, GlassContainer, GlassButton).
//
//   QQmlApplicationEngine engine;
//   platform::ui::addUiModule(engine);
//   platform::ui::setThemeOSMajorVersion(engine, 14);   // the older looks
//   engine.loadData("import Wexlo.Ui\nPlainText { text: name }");

class QQmlEngine;

namespace platform::ui {

// Makes "import Wexlo.Ui" work in the engine.
void addUiModule(QQmlEngine& engine);

// Sets the platform level the engine's looks follow (Theme.osMajorVersion):
// glass from 26 on, the flatter material below. The module must be added.
void setThemeOSMajorVersion(QQmlEngine& engine, int major);

} // namespace platform::ui

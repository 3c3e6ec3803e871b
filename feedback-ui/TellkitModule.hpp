#pragma once

// Makes "import TellkitUI" work in a QML engine: the module's QML views
// (compiled into the library), its C++ types (AppIconProvider,
// AppIconImage, KnownIssuesModel, the editor's helpers) and the singleton
// Tellkit (the engine's TellkitEnvironment).
// Wexlo.Ui comes with it (WexUI::prepareEngine: the looks of the platform level).
//
//   QQmlApplicationEngine engine;
//   TellkitUI::addModule(engine, {.workspace = workspace});
//   engine.loadData("import TellkitUI\nDiagnosticsPrivacyView {}");

#include "feedback-ui/TellkitEnvironment.hpp"

class QQmlEngine;

namespace TellkitUI {

// Returns the engine's environment (owned by the engine).
TellkitEnvironment& addModule(QQmlEngine& engine, TellkitEnvironment::Services services);

} // namespace TellkitUI

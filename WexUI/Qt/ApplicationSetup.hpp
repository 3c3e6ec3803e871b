#pragma once

// What every program with the framework's windows adds to the platform's
// application object and QML engines.
//
//   platform::ui::UiApplication application(argc, argv);
//   WexUI::prepareApplication(application);   // exit() flushes the disk log first
//   QQmlApplicationEngine engine;
//   WexUI::prepareEngine(engine);             // import Wexlo.Ui, looks of the platform level

class QQmlEngine;

namespace platform::ui {
class UiApplication;
}

namespace WexUI {

// Adds the exit hooks (DiskLog::flush(), so the last lines before exit()
// reach their files), sets the product's icon as the windows' icon and the
// application's id as its desktop entry's name.
void prepareApplication(platform::ui::UiApplication& application);

// Makes Wexlo.Ui importable and gates its looks on the platform level
// (LodoFoundation::SoftwareVersion::currentOS(); WEXLO_OS_VERSION=14.0 gives
// the older looks).
void prepareEngine(QQmlEngine& engine);

} // namespace WexUI

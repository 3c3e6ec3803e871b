#pragma once

// The product's icon (packaging/icons/wexlo.svg, bundled in this library's
// resources so that every program has it, installed or not): the windows'
// icon, which the about window, the onboarding intro and the application-icon
// view show, and the tray's.
//
//   WexUI::prepareApplication(application);   // sets applicationIcon() as the window icon
//   tray.setIcon(WexUI::themedApplicationIcon());

#include <QIcon>
#include <QString>
#include <QUrl>

namespace WexUI {

// The icon's name in the icon theme, as the desktop entries name it ("wexlo").
QString applicationIconName();
// The bundled SVG, the same picture on every machine.
QUrl applicationIconUrl();
QIcon applicationIcon();
// The icon theme's icon of that name (an installation's hicolor copy, which a
// desktop that draws tray icons itself finds by name), else the bundled one.
QIcon themedApplicationIcon();

} // namespace WexUI

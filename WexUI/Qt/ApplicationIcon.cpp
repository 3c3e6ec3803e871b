/*
 * Derives the theme name and both resource paths from one macro, so that they cannot drift apart.
 */
#include "WexUI/Qt/ApplicationIcon.hpp"

namespace WexUI {

QString applicationIconName() { return QStringLiteral(WEXLO_ICON_NAME); }

// URLs need the qrc scheme, while QIcon takes the same resource as a ":/" path.
QUrl applicationIconUrl() { return QUrl(QStringLiteral("qrc:/wexui/" WEXLO_ICON_NAME ".svg")); }

QIcon applicationIcon() { return QIcon(QStringLiteral(":/wexui/" WEXLO_ICON_NAME ".svg")); }

QIcon themedApplicationIcon() { return QIcon::fromTheme(applicationIconName(), applicationIcon()); }

} // namespace WexUI

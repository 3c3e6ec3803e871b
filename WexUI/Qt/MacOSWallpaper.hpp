#pragma once

// The default wallpaper of the lock-screen preview: a picture bundled with
// the framework, shown on a display for which the caller sent none.

#include <QImage>

namespace WexUI {

// Never null. Use on any thread (QImage is reentrant).
QImage macOSWallpaper();

} // namespace WexUI

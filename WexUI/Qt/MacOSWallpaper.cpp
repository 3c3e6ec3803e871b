#include "WexUI/Qt/MacOSWallpaper.hpp"

// The picture is compiled into the static library; naming its initialiser
// keeps the linker from dropping it. Outside the namespace, as
// Q_INIT_RESOURCE needs.
static void initWexUIImageResources() { Q_INIT_RESOURCE(wexui_images); }

namespace WexUI {

QImage macOSWallpaper() {
    // Decoded once; copies share the pixels.
    static const QImage picture = [] {
        initWexUIImageResources();
        return QImage(QStringLiteral(":/wexui/DefaultWallpaper.png"));
    }();
    return picture;
}

} // namespace WexUI

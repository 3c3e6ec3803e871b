#pragma once

// The current desktop picture behind a picture tile, following its changes:
// WexUI's MacWallpaperView (real desktop picture, updated) filling this view.
//
//   auto* wallpaper = new MacWallpaperViewWrapper(container);

#include <QWidget>

namespace WexUI {
class MacWallpaperView;
}

namespace Wexlo {

class MacWallpaperViewWrapper : public QWidget {
    Q_OBJECT
public:
    explicit MacWallpaperViewWrapper(QWidget* parent = nullptr);

    WexUI::MacWallpaperView* wallpaperView() const { return view_; }

private:
    WexUI::MacWallpaperView* view_;
};

} // namespace Wexlo
